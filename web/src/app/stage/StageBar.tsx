// The top bar: run-down tabs or the name field, the progress, and the bar's buttons.
import type { Rundown } from "../../data/records";
import { IconPlus, IconTrash } from "../icons";
import { progressText, type Progress } from "./stageRules";

export function StageBar(props: {
  offered: Rundown[];
  selectedId: string | null;
  editMode: boolean;
  editName: string;
  progress: Progress;
  onSelect(id: string): void;
  onEditName(name: string): void;
  onAdd(): void;
  onEdit(): void;
  onSave(): void;
  onCancel(): void;
  onDelete(): void;
}) {
  return (
    <div className="stage-bar">
      {props.editMode ? (
        <input
          className="input stage-name-field"
          value={props.editName}
          placeholder="流程单名称"
          onChange={(e) => props.onEditName(e.target.value)}
        />
      ) : (
        <div className="stage-tabs" role="tablist">
          {props.offered.map((r) => (
            <button
              key={r.id}
              type="button"
              role="tab"
              aria-selected={r.id === props.selectedId}
              className={"stage-tab" + (r.id === props.selectedId ? " active" : "")}
              onClick={() => props.onSelect(r.id)}
            >
              {r.name}
            </button>
          ))}
        </div>
      )}
      <div className="stage-progress">
        <div className="stage-progress-track">
          <div className="stage-progress-fill" style={{ width: `${props.progress.percent}%` }} />
        </div>
        <span className="stage-progress-text">{progressText(props.progress)}</span>
      </div>
      {props.editMode ? (
        <>
          <button type="button" className="btn primary" onClick={props.onSave}>
            保存
          </button>
          <button type="button" className="btn" onClick={props.onCancel}>
            取消
          </button>
          {props.selectedId && (
            <button
              type="button"
              className="btn danger"
              title="删除整个流程单及其全部环节"
              onClick={props.onDelete}
            >
              <IconTrash width={15} />
              删除流程单
            </button>
          )}
        </>
      ) : (
        <>
          <button type="button" className="btn" onClick={props.onAdd}>
            <IconPlus width={15} />
            新增
          </button>
          <button type="button" className="btn" disabled={!props.selectedId} onClick={props.onEdit}>
            编辑
          </button>
        </>
      )}
    </div>
  );
}
