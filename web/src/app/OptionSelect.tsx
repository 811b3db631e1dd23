// A list box over a fixed table of choices, typed by the table's keys.
export interface SelectOption<T extends string> {
  key: T;
  label: string;
}

export function OptionSelect<T extends string>(props: {
  value: NoInfer<T>;
  options: readonly SelectOption<T>[];
  onChange(value: NoInfer<T>): void;
  className?: string;
}) {
  return (
    <select
      className={props.className ? `input ${props.className}` : "input"}
      value={props.value}
      onChange={(event) => props.onChange(event.target.value as T)}
    >
      {props.options.map((option) => (
        <option key={option.key} value={option.key}>
          {option.label}
        </option>
      ))}
    </select>
  );
}
