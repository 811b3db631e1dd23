// A card over a dimmed background; a click on the background or on "关闭" closes it.
import type { ReactNode } from "react";

export function Modal(props: {
  title: ReactNode;
  width: number;
  onClose(): void;
  head?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div
      className="dlg-backdrop"
      onClick={(e) => {
        if (e.target === e.currentTarget) props.onClose();
      }}
    >
      <div
        className="stage-modal"
        role="dialog"
        style={{ width: `min(${props.width}px, calc(100vw - 32px))` }}
      >
        <header className="stage-modal-head">
          <b className="stage-modal-title">{props.title}</b>
          {props.head}
          <button type="button" className="btn" onClick={props.onClose}>
            关闭
          </button>
        </header>
        {props.children}
      </div>
    </div>
  );
}
