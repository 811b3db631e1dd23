// One full-width row of a floating menu: its symbol and label, in the danger colour on request,
// greyed out where the entry would only be refused.
import type { ComponentType } from "react";
import type { IconProps } from "../icons";

export function ContextMenuItem(props: {
  icon: ComponentType<IconProps>;
  label: string;
  danger?: boolean;
  disabled?: boolean;
  onClick: () => void;
}) {
  const Icon = props.icon;
  return (
    <button
      type="button"
      role="menuitem"
      className={"ctx-item" + (props.danger ? " danger" : "")}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      <Icon width={14} height={14} />
      {props.label}
    </button>
  );
}
