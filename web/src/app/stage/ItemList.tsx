// The items of the selected run-down: index, done toggle, title, marks and, in edit mode, the
// fields, the grip and the delete button.
import type { PointerEvent } from "react";
import type { RundownItem } from "../../data/records";
import { IconCheck, IconMusic, IconPlus, IconTrash } from "../icons";
import { ItemField } from "./ItemField";
import { durationOwnerText, indexLabel } from "./stageRules";

export interface ItemListProps {
  items: RundownItem[];
  currentId: string | null;
  done: ReadonlySet<string>;
  editMode: boolean;
  /** The memo typed for the current item, which counts instead of the stored one. */
  currentMemo: string;
  hasSong(item: RundownItem): boolean;
  draggingId: string | null;
  overId: string | null;
  onGripDown(e: PointerEvent): void;
  onSelect(item: RundownItem): void;
  onToggleDone(id: string): void;
  onWrite(id: string, patch: Record<string, unknown>): void;
  onDelete(item: RundownItem): void;
  onAdd(): void;
}

function rowClass(p: ItemListProps, item: RundownItem): string {
  const classes = ["stage-row"];
  if (item.id === p.currentId) classes.push("current");
  if (p.done.has(item.id)) classes.push("done");
  if (item.id === p.draggingId) classes.push("dragging");
  if (p.overId && item.id === p.overId && p.overId !== p.draggingId) classes.push("drop-target");
  return classes.join(" ");
}

export function ItemList(p: ItemListProps) {
  return (
    <div className="stage-col stage-items">
      {p.editMode && (
        <div className="stage-items-tools">
          <button type="button" className="btn" onClick={p.onAdd}>
            <IconPlus width={15} />
            环节
          </button>
          <span className="stage-hint">选中后可在中栏配歌、右栏写台词</span>
        </div>
      )}
      {p.items.length === 0 && <p className="stage-empty">该流程单暂无环节</p>}
      {p.items.map((item, position) => {
        const isCurrent = item.id === p.currentId;
        const isDone = p.done.has(item.id);
        const memo = isCurrent ? p.currentMemo : (item.memo ?? "");
        return (
          <div
            key={item.id}
            className={rowClass(p, item)}
            data-drag-id={item.id}
            onClick={() => p.onSelect(item)}
          >
            {p.editMode && (
              <span className="stage-grip" title="拖拽调整顺序" onPointerDown={p.onGripDown}>
                ⠿
              </span>
            )}
            <button
              type="button"
              className={"stage-done" + (isDone ? " on" : "")}
              title={isDone ? "取消完成" : "标记完成"}
              onClick={(e) => {
                e.stopPropagation();
                p.onToggleDone(item.id);
              }}
            >
              {isDone && <IconCheck width={16} height={16} />}
            </button>
            <span className="stage-index">{indexLabel(position)}</span>
            <div className="stage-row-main">
              <div className="stage-row-line">
                {p.editMode ? (
                  <ItemField
                    className="stage-title-field"
                    value={item.title}
                    aria-label="环节名称"
                    onWrite={(title) => p.onWrite(item.id, { title })}
                  />
                ) : (
                  <b className="stage-row-title">{item.title}</b>
                )}
                {p.hasSong(item) && <IconMusic className="stage-mark" width={16} height={16} />}
                {memo.trim() !== "" && (
                  <span className="stage-mark stage-memo-badge" title={item.memo ?? ""}>
                    ✎
                  </span>
                )}
                {isCurrent && !p.editMode && <span className="chip stage-live">进行中</span>}
              </div>
              <div className="stage-row-sub">
                {item.plan_time && <span>{item.plan_time}</span>}
                {p.editMode ? (
                  <>
                    <ItemField
                      type="number"
                      min={0}
                      step={1}
                      className="stage-num-field"
                      placeholder="时长(分)"
                      value={
                        item.duration_min === undefined || item.duration_min === null
                          ? ""
                          : String(item.duration_min)
                      }
                      onWrite={(text) =>
                        p.onWrite(item.id, { duration_min: text === "" ? null : Number(text) })
                      }
                    />
                    <ItemField
                      className="stage-owner-field"
                      placeholder="负责人"
                      value={item.owner ?? ""}
                      onWrite={(owner) =>
                        p.onWrite(item.id, { owner: owner === "" ? null : owner })
                      }
                    />
                  </>
                ) : (
                  <span>{durationOwnerText(item)}</span>
                )}
              </div>
            </div>
            {p.editMode && (
              <button
                type="button"
                className="stage-icon-btn"
                title="删除环节"
                onClick={(e) => {
                  e.stopPropagation();
                  p.onDelete(item);
                }}
              >
                <IconTrash width={16} />
              </button>
            )}
          </div>
        );
      })}
    </div>
  );
}
