// Minutes, seconds and milliseconds as three number fields. The three are one time: what is
// typed is taken on Enter or when the focus leaves the three, and Escape puts the time back.
import { useTypedDraft } from "../useTypedDraft";
import type { TimeFields } from "./segmentRules";

const PARTS: { key: keyof TimeFields; label: string; max: number }[] = [
  { key: "m", label: "分", max: 59 },
  { key: "s", label: "秒", max: 59 },
  { key: "ms", label: "毫秒", max: 999 },
];

export function TimeInput(props: TimeFields & { onChange: (fields: TimeFields) => void }) {
  const typed = useTypedDraft<TimeFields>((fields) => {
    props.onChange(fields);
    return true;
  });
  const shown = typed.draft ?? { m: props.m, s: props.s, ms: props.ms };
  return (
    <span
      className="time-input"
      onKeyDown={typed.onKeyDown}
      onBlur={(event) => {
        const next = event.relatedTarget;
        if (!(next instanceof Node && event.currentTarget.contains(next))) typed.leave();
      }}
    >
      {PARTS.map((part) => (
        <label key={part.key} className={"time-part " + part.key}>
          <input
            type="number"
            className="input"
            min={0}
            max={part.max}
            value={shown[part.key]}
            onChange={(event) => typed.edit({ ...shown, [part.key]: event.target.value })}
          />
          <span>{part.label}</span>
        </label>
      ))}
    </span>
  );
}
