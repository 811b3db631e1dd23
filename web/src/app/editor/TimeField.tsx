// A time typed as text, taken on Enter or when the field loses the focus: re-formatting at
// every keystroke would turn "5" into 00:05.000 before ":30" could follow.
import { useState } from "react";
import { formatTime, parseTime } from "../../audio/timeText";

export function TimeField(props: {
  label: string;
  value: number | null;
  onTime(seconds: number): void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const [invalid, setInvalid] = useState(false);
  const formatted = props.value === null ? "" : formatTime(props.value);

  const forget = () => {
    setDraft(null);
    setInvalid(false);
  };
  /** Takes a readable text; an unreadable one stays to be mended unless `drop` is set. */
  const commit = (text: string, drop: boolean) => {
    if (draft === null) return;
    const seconds = parseTime(text);
    if (!Number.isNaN(seconds)) {
      props.onTime(seconds);
      forget();
    } else if (drop) {
      forget();
    } else {
      setInvalid(true);
    }
  };

  return (
    <label className="row clip-time-field">
      {props.label}
      <input
        className="input time"
        aria-invalid={invalid}
        value={draft ?? formatted}
        disabled={props.value === null}
        onChange={(event) => {
          setDraft(event.target.value);
          setInvalid(false);
        }}
        onKeyDown={(event) => {
          if (event.key === "Enter") commit(event.currentTarget.value, false);
          else if (event.key === "Escape") forget();
        }}
        onBlur={(event) => commit(event.currentTarget.value, true)}
      />
    </label>
  );
}
