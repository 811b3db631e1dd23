// The queue of local changes waiting for the cloud, and the cloud cursor.
import { getMeta, localdb, setMeta, uid } from "./localdb";
import type { OpType, SyncOp } from "./records";

export interface QueuedChange {
  entity_type: string;
  entity_id: string;
  op_type: OpType;
  payload: Record<string, unknown> | null;
  base_version: number | null;
}

const CURSOR_KEY = "sync_cursor";

function queuedRow(op: QueuedChange, now: number): SyncOp {
  return {
    entity_type: op.entity_type,
    entity_id: op.entity_id,
    op_type: op.op_type,
    payload: op.payload ?? null,
    base_version: op.base_version ?? null,
    op_id: uid(),
    created_at: now,
    tries: 0,
  };
}

/** Adds one operation; inside a transaction that includes `opQueue` it joins that transaction. */
export async function enqueue(op: QueuedChange, now = Date.now()): Promise<SyncOp> {
  const row = queuedRow(op, now);
  row.id = await localdb.opQueue.add(row);
  return row;
}

/** Adds operations in their order with one write; joins a transaction as `enqueue` does. */
export async function enqueueAll(ops: QueuedChange[], now = Date.now()): Promise<void> {
  await localdb.opQueue.bulkAdd(ops.map((op) => queuedRow(op, now)));
}

export function queuedOps(): Promise<SyncOp[]> {
  return localdb.opQueue.orderBy("id").toArray();
}

export function pendingCount(): Promise<number> {
  return localdb.opQueue.count();
}

export async function getCursor(): Promise<number> {
  const value = await getMeta<unknown>(CURSOR_KEY, 0);
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export async function setCursor(cursor: number): Promise<void> {
  await setMeta(CURSOR_KEY, cursor);
}
