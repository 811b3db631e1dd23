// A picker card of the running order: its title and "关闭" over the content.
import type { ReactNode } from "react";
import { ModalCard } from "../dialogs/ModalCard";

export function Modal(props: {
  title: ReactNode;
  label: string;
  onClose(): void;
  children: ReactNode;
}) {
  return (
    <ModalCard label={props.label} className="stage-modal stage-picker" onClose={props.onClose}>
      <header className="stage-modal-head">
        <b className="stage-modal-title">{props.title}</b>
        <span className="stage-gap" />
        <button type="button" className="btn" onClick={props.onClose}>
          关闭
        </button>
      </header>
      {props.children}
    </ModalCard>
  );
}
