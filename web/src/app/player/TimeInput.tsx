// Minutes, seconds and milliseconds as three number fields; every change passes all three texts.
import type { TimeFields } from "./segmentRules";

const PARTS: { key: keyof TimeFields; label: string; max: number }[] = [
  { key: "m", label: "分", max: 59 },
  { key: "s", label: "秒", max: 59 },
  { key: "ms", label: "毫秒", max: 999 },
];

export function TimeInput(props: TimeFields & { onChange: (fields: TimeFields) => void }) {
  return (
    <span className="time-input">
      {PARTS.map((part) => (
        <label key={part.key} className={"time-part " + part.key}>
          <input
            type="number"
            className="input"
            min={0}
            max={part.max}
            value={props[part.key]}
            onChange={(event) =>
              props.onChange({
                m: props.m,
                s: props.s,
                ms: props.ms,
                [part.key]: event.target.value,
              })
            }
          />
          <span>{part.label}</span>
        </label>
      ))}
    </span>
  );
}
