// The items of the selected run-down: index, done toggle, title, marks and, in edit mode, the
// fields, the grip and the delete button. Rows are memoised: a click re-renders only the rows
// whose state it changed, which keeps long run-downs quick on site.
import { memo, type PointerEvent } from "react";
import type { RundownItem } from "../../data/records";
import { IconCheck, IconMusic, IconPlus, IconTrash } from "../icons";
import { ItemField } from "./ItemField";
import { durationOwnerText, indexLabel } from "./stageRules";

export type ItemPatch = { title?: string; duration_min?: number | null; owner?: string | null };

/** Row callbacks; the host keeps them stable across renders. */
export interface RowActions {
  gripDown(e: PointerEvent): void;
  select(item: RundownItem): void;
  toggleDone(id: string): void;
  write(id: string, patch: ItemPatch): void;
  remove(item: RundownItem): void;
}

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
  actions: RowActions;
  onAdd(): void;
}

interface RowProps {
  item: RundownItem;
  position: number;
  current: boolean;
  done: boolean;
  editMode: boolean;
  memo: string;
  hasSong: boolean;
  dragging: boolean;
  dropTarget: boolean;
  actions: RowActions;
}

const durationText = (item: RundownItem) =>
  item.duration_min === undefined || item.duration_min === null ? "" : String(item.duration_min);

const ItemRow = memo(function ItemRow(r: RowProps) {
  const { item, actions } = r;
  const classes = ["stage-row"];
  if (r.current) classes.push("current");
  if (r.done) classes.push("done");
  if (r.dragging) classes.push("dragging");
  if (r.dropTarget) classes.push("drop-target");
  return (
    <div className={classes.join(" ")} data-drag-id={item.id} onClick={() => actions.select(item)}>
      {r.editMode && (
        <span className="stage-grip" title="拖拽调整顺序" onPointerDown={actions.gripDown}>
          ⠿
        </span>
      )}
      <button
        type="button"
        className={"stage-done" + (r.done ? " on" : "")}
        title={r.done ? "取消完成" : "标记完成"}
        onClick={(e) => {
          e.stopPropagation();
          actions.toggleDone(item.id);
        }}
      >
        {r.done && <IconCheck width={16} height={16} />}
      </button>
      <span className="stage-index">{indexLabel(r.position)}</span>
      <div className="stage-row-main">
        <div className="stage-row-line">
          {r.editMode ? (
            <ItemField
              className="stage-title-field"
              value={item.title}
              aria-label="环节名称"
              onWrite={(title) => actions.write(item.id, { title })}
            />
          ) : (
            <b className="stage-row-title">{item.title}</b>
          )}
          {r.hasSong && <IconMusic className="stage-mark" width={16} height={16} />}
          {r.memo.trim() !== "" && (
            <span className="stage-mark stage-memo-badge" title={item.memo ?? ""}>
              ✎
            </span>
          )}
          {r.current && !r.editMode && <span className="chip stage-live">进行中</span>}
        </div>
        <div className="stage-row-sub">
          {item.plan_time && <span>{item.plan_time}</span>}
          {r.editMode ? (
            <>
              <ItemField
                type="number"
                min={0}
                step={1}
                className="stage-num-field"
                placeholder="时长(分)"
                value={durationText(item)}
                onWrite={(text) =>
                  actions.write(item.id, { duration_min: text === "" ? null : Number(text) })
                }
              />
              <ItemField
                className="stage-owner-field"
                placeholder="负责人"
                value={item.owner ?? ""}
                onWrite={(owner) => actions.write(item.id, { owner: owner === "" ? null : owner })}
              />
            </>
          ) : (
            <span>{durationOwnerText(item)}</span>
          )}
        </div>
      </div>
      {r.editMode && (
        <button
          type="button"
          className="stage-icon-btn"
          title="删除环节"
          onClick={(e) => {
            e.stopPropagation();
            actions.remove(item);
          }}
        >
          <IconTrash width={16} />
        </button>
      )}
    </div>
  );
});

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
        const current = item.id === p.currentId;
        return (
          <ItemRow
            key={item.id}
            item={item}
            position={position}
            current={current}
            done={p.done.has(item.id)}
            editMode={p.editMode}
            memo={current ? p.currentMemo : (item.memo ?? "")}
            hasSong={p.hasSong(item)}
            dragging={item.id === p.draggingId}
            dropTarget={p.overId !== null && item.id === p.overId && p.overId !== p.draggingId}
            actions={p.actions}
          />
        );
      })}
    </div>
  );
}
