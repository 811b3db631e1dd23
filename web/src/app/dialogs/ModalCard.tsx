// A card on the dimmed full-window backdrop; a press on the backdrop closes it unless `busy`.
import type { ReactNode } from "react";
import { closeOnBackdropPress } from "./backdropPress";

export function ModalCard(props: {
  label: string;
  className: string;
  busy?: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <div
      className="dlg-backdrop"
      {...closeOnBackdropPress(() => {
        if (!props.busy) props.onClose();
      })}
    >
      <div
        className={"dlg-card " + props.className}
        role="dialog"
        aria-modal="true"
        aria-label={props.label}
      >
        {props.children}
      </div>
    </div>
  );
}
