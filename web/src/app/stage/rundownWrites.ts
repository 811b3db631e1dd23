// The running-order view's two direct writes: renaming a run-down and reordering its items.
// Like the store's run-down actions, their operations wait in the queue for the next sync.
import { localdb } from "../../data/localdb";
import { enqueue } from "../../data/queue";
import type { RundownItem } from "../../data/records";
import { reorderPlan } from "./stageRules";

export async function renameRundown(id: string, name: string, reload: () => Promise<void>) {
  const rundown = await localdb.rundowns.get(id);
  if (!rundown) return;
  await localdb.transaction("rw", localdb.rundowns, localdb.opQueue, async () => {
    await localdb.rundowns.put({
      ...rundown,
      name,
      version: rundown.version + 1,
      updated_at: Date.now(),
    });
    await enqueue({
      entity_type: "rundown",
      entity_id: id,
      op_type: "update",
      payload: { name },
      base_version: rundown.version,
    });
  });
  await reload();
}

export async function reorderRundownItems(
  items: RundownItem[],
  draggedId: string,
  overId: string | null,
  reload: () => Promise<void>,
) {
  const writes = reorderPlan(items, draggedId, overId);
  if (writes.length === 0) return;
  for (const { item, sortOrder } of writes) {
    await localdb.transaction("rw", localdb.rundownItems, localdb.opQueue, async () => {
      // The stored row, not the listed copy: a field typed a moment ago may not be listed yet.
      const stored = await localdb.rundownItems.get(item.id);
      if (!stored) return;
      await localdb.rundownItems.put({
        ...stored,
        sort_order: sortOrder,
        version: stored.version + 1,
      });
      await enqueue({
        entity_type: "rundown_item",
        entity_id: item.id,
        op_type: "update",
        payload: { sort_order: sortOrder },
        base_version: stored.version,
      });
    });
  }
  await reload();
}
