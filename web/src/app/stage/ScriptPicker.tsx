// Links one of the existing scripts to the item.
import type { Script } from "../../data/records";
import { previewCut } from "../../lib/textCut";
import { IconBook } from "../icons";
import { Modal } from "./Modal";

export function ScriptPicker(props: {
  scripts: Script[];
  linkedId: string | null;
  onLink(scriptId: string): void;
  onClose(): void;
}) {
  const scripts = props.scripts.filter((s) => !s.deleted_at);
  return (
    <Modal
      title={
        <>
          <IconBook width={16} /> 关联已有台词
        </>
      }
      label="关联已有台词"
      onClose={props.onClose}
    >
      <div className="stage-picker-list" style={{ maxHeight: 400 }}>
        {scripts.length === 0 && <p className="stage-empty">暂无台词，可点「手写」新建</p>}
        {scripts.map((s) => (
          <button
            key={s.id}
            type="button"
            className={"stage-picker-row stage-script-row" + (s.id === props.linkedId ? " on" : "")}
            onClick={() => {
              props.onLink(s.id);
              props.onClose();
            }}
          >
            <span className="stage-script-row-head">
              <b className="stage-ellipsis">{s.title}</b>
              <span className="stage-muted">{s.word_count || 0} 字</span>
            </span>
            <span className="stage-ellipsis stage-muted">
              {s.content ? previewCut(s.content, 120) : "（空白）"}
            </span>
          </button>
        ))}
      </div>
    </Modal>
  );
}
