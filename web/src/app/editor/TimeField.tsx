// A time typed as text, taken on Enter or when the field loses the focus: re-formatting at
// every keystroke would turn "5" into 00:05.000 before ":30" could follow.
import { formatTime, parseTime } from "../../audio/timeText";
import { useTypedDraft } from "../useTypedDraft";

export function TimeField(props: {
  label: string;
  value: number | null;
  onTime(seconds: number): void;
}) {
  const typed = useTypedDraft<string>((text) => {
    const seconds = parseTime(text);
    if (Number.isNaN(seconds)) return false;
    props.onTime(seconds);
    return true;
  });
  const formatted = props.value === null ? "" : formatTime(props.value);

  return (
    <label className="row clip-time-field">
      {props.label}
      <input
        className="input time"
        aria-invalid={typed.invalid}
        value={typed.draft ?? formatted}
        disabled={props.value === null}
        onChange={(event) => typed.edit(event.target.value)}
        onKeyDown={typed.onKeyDown}
        onBlur={typed.leave}
      />
    </label>
  );
}
