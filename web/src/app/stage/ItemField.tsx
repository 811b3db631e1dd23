// An item field in edit mode. It keeps its own text while focused, so a reload that lands
// between keystrokes cannot put back an older value; every change is written through at once.
import { useEffect, useRef, useState, type InputHTMLAttributes } from "react";

export function ItemField(
  props: { value: string; onWrite(text: string): void } & Omit<
    InputHTMLAttributes<HTMLInputElement>,
    "value" | "onChange"
  >,
) {
  const { value, onWrite, ...rest } = props;
  const [text, setText] = useState(value);
  const focused = useRef(false);
  useEffect(() => {
    if (!focused.current) setText(value);
  }, [value]);
  return (
    <input
      {...rest}
      className={"input " + (rest.className ?? "")}
      value={text}
      onClick={(e) => e.stopPropagation()}
      onFocus={() => (focused.current = true)}
      onBlur={() => (focused.current = false)}
      onChange={(e) => {
        setText(e.target.value);
        onWrite(e.target.value);
      }}
    />
  );
}
