// A number field that stores on every keystroke and shows what was typed while it has focus,
// so a value the store rounds or clamps does not jump under the caret.
import { useState } from "react";

export function DraftNumberField(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onStore: (typed: string) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      className="input settings-number"
      type="number"
      aria-label={props.label}
      min={props.min}
      max={props.max}
      step={props.step}
      value={draft ?? String(props.value)}
      onChange={(event) => {
        setDraft(event.currentTarget.value);
        props.onStore(event.currentTarget.value);
      }}
      onBlur={() => setDraft(null)}
    />
  );
}
