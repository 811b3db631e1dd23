// What the running-order view derives from the store's lists: offered run-downs, the ordered
// items, progress, the row texts and the plan of a drag-to-reorder.
import type { Rundown, RundownItem } from "../../data/records";
import { reorderedIds } from "../music/DragReorder";

export function offeredRundowns(rundowns: Rundown[]): Rundown[] {
  return rundowns.filter((r) => !r.deleted_at);
}

/** The run-down's items by `sort_order`; equal values keep the store's order. */
export function itemsOf(items: RundownItem[], rundownId: string | null): RundownItem[] {
  if (!rundownId) return [];
  return items
    .filter((item) => item.rundown_id === rundownId)
    .map((item, index) => ({ item, index }))
    .sort((a, b) => a.item.sort_order - b.item.sort_order || a.index - b.index)
    .map(({ item }) => item);
}

export interface Progress {
  done: number;
  count: number;
  percent: number;
}

export function progressOf(items: RundownItem[], done: ReadonlySet<string>): Progress {
  const doneCount = items.filter((item) => done.has(item.id)).length;
  const percent = items.length ? Math.round((doneCount / items.length) * 100) : 0;
  return { done: doneCount, count: items.length, percent };
}

export function progressText(p: Progress): string {
  return `${p.done}/${p.count} 环节 · ${p.percent}%`;
}

/** "01", "02" ... "10"; longer numbers as they are. */
export function indexLabel(position: number): string {
  return String(position + 1).padStart(2, "0");
}

/** "5min · 司仪", or "—" when the item has neither. */
export function durationOwnerText(item: RundownItem): string {
  const parts: string[] = [];
  if (item.duration_min) parts.push(`${item.duration_min}min`);
  if (item.owner) parts.push(item.owner);
  return parts.length ? parts.join(" · ") : "—";
}

/** The offered run-down made last; of equal times the one later in the list. */
export function newestRundown(offered: Rundown[]): Rundown | null {
  let newest: Rundown | null = null;
  for (const r of offered) {
    if (!newest || (r.created_at ?? 0) >= (newest.created_at ?? 0)) newest = r;
  }
  return newest;
}

export interface SortWrite {
  item: RundownItem;
  sortOrder: number;
}

/** The items whose `sort_order` changes when `draggedId` is dropped on `overId`, in new order. */
export function reorderPlan(
  items: RundownItem[],
  draggedId: string,
  overId: string | null,
): SortWrite[] {
  const order = reorderedIds(
    items.map((item) => item.id),
    draggedId,
    overId,
  );
  if (!order) return [];
  const byId = new Map(items.map((item) => [item.id, item]));
  return order
    .map((id, position) => ({ item: byId.get(id)!, sortOrder: position }))
    .filter(({ item, sortOrder }) => item.sort_order !== sortOrder);
}
