// The synchronisation engine between the local database and the cloud account.
import { api } from "../api/api";
import type { PulledOp } from "../api/types";
import { ENTITY_TYPES, entityTable, entityTables, getMeta, localdb } from "./localdb";
import { isConflictCopyId, resolveConflict } from "./conflicts";
import { enqueue, getCursor, queuedOps, setCursor } from "./queue";
import type { AnyRecord, SyncOp } from "./records";
import { pushInBatches, wireForm } from "./pushBatches";
import { fittingRows, rowFits } from "./rowChecks";

export interface PushResult {
  applied: number;
  conflicts: number;
}

export interface SyncResult extends PushResult {
  pulled: number;
}

const PULL_PAGE_SIZE = 200;
const PULL_PAGE_LIMIT = 20;

/**
 * Set when local tables were emptied but not refilled: pulling after the cursor would never
 * bring their rows back, so the next synchronisation loads the whole snapshot instead.
 */
export const SNAPSHOT_DUE_KEY = "snapshot_due";

let pushRunning = false;

function isRecordId(id: unknown): id is string {
  return typeof id === "string" && id.length > 0;
}

async function settleApplied(row: SyncOp): Promise<void> {
  const table = entityTable(row.entity_type);
  const writesBack = table && row.payload && (row.op_type === "create" || row.op_type === "update");
  const tables = writesBack ? [table, localdb.opQueue] : [localdb.opQueue];
  await localdb.transaction("rw", tables, async () => {
    if (writesBack) {
      const record = await table.get(row.entity_id);
      const editedSince =
        typeof record?.updated_at === "number" && record.updated_at > row.created_at;
      // Restores pushed fields that a concurrent pull may have overwritten with an older copy.
      if (record && !editedSince) await table.put({ ...record, ...row.payload, id: row.entity_id });
    }
    await localdb.opQueue.delete(row.id!);
  });
}

async function pushQueuedOps(): Promise<PushResult> {
  const total = { applied: 0, conflicts: 0 };
  await pushInBatches(await queuedOps(), async (rows) => {
    const pushed = await pushBatch(rows);
    total.applied += pushed.applied;
    total.conflicts += pushed.conflicts;
  });
  return total;
}

async function pushBatch(rows: SyncOp[]): Promise<PushResult> {
  const reply = await api.syncPush(rows.map(wireForm), await getCursor());
  const applied = Array.isArray(reply?.applied) ? reply.applied : [];
  const conflicts = Array.isArray(reply?.conflicts) ? reply.conflicts : [];

  const appliedIds = new Set(applied);
  for (const row of rows) {
    if (appliedIds.has(row.op_id)) await settleApplied(row);
  }
  for (const conflict of conflicts) {
    const table = entityTable(conflict.entity_type);
    // Settled together with the row's removal, so a resent op can never make a second copy.
    await localdb.transaction(
      "rw",
      table ? [table, localdb.opQueue] : [localdb.opQueue],
      async () => {
        const local = table ? await table.get(conflict.entity_id) : undefined;
        await resolveConflict(conflict.entity_type, conflict.entity_id, local, conflict.server);
        await localdb.opQueue.where("op_id").equals(conflict.op_id).delete();
      },
    );
  }
  return { applied: applied.length, conflicts: conflicts.length };
}

/** Pushes the queue in batches. A push asked for while one runs returns zero counts. */
export async function flush(): Promise<PushResult> {
  if (pushRunning) return { applied: 0, conflicts: 0 };
  pushRunning = true;
  try {
    return await pushQueuedOps();
  } finally {
    pushRunning = false;
  }
}

/** Applies one operation pulled from the cloud. */
export async function applyRemoteOp(
  entityType: string,
  entityId: string,
  opType: string,
  payload: PulledOp["payload"],
  version: PulledOp["version"],
): Promise<void> {
  const table = entityTable(entityType);
  // An op without a usable record id cannot be stored; it is skipped like an unknown type.
  if (!table || !isRecordId(entityId)) return;
  if (opType === "delete") {
    await table.update(entityId, { deleted_at: Date.now() });
    return;
  }
  if (opType === "purge") {
    await table.delete(entityId);
    return;
  }
  if (!payload || typeof payload !== "object") return;
  await localdb.transaction("rw", table, async () => {
    const existing = await table.get(entityId);
    const next: AnyRecord = { ...(existing ?? {}), ...payload, id: entityId };
    if (typeof version === "number" && Number.isFinite(version)) next.version = version;
    // A record whose fields would break the views is not taken; the stored one stays.
    if (rowFits(table.name, next)) await table.put(next);
  });
}

/** Pulls the cloud's operations after the cursor, at most 20 pages of 200 per call. */
export async function pull(): Promise<number> {
  let cursor = await getCursor();
  let processed = 0;
  let more = true;
  for (let pages = 0; more && pages < PULL_PAGE_LIMIT; pages++) {
    const page = await api.syncPull(cursor, PULL_PAGE_SIZE);
    const ops = Array.isArray(page.ops) ? page.ops : [];
    if (!Number.isFinite(page.next_cursor)) throw new Error("sync pull: invalid next_cursor");
    cursor = page.next_cursor;
    // A page and the cursor after it are stored together, so a page is never half applied.
    await localdb.transaction("rw", [...entityTables(), localdb.meta], async () => {
      for (const op of ops) {
        await applyRemoteOp(op.entity_type, op.entity_id, op.op_type, op.payload, op.version);
      }
      await setCursor(cursor);
    });
    processed += ops.length;
    more = page.has_more === true;
  }
  return processed;
}

/** Loads the cloud's whole data set over the local one; returns the records listed per type. */
export async function loadSnapshot(): Promise<Record<string, number>> {
  try {
    await flush();
  } catch {
    // The snapshot is loaded anyway; the queue keeps what could not be sent.
  }
  const snapshot = await api.syncSnapshot();
  const data = snapshot?.data ?? {};
  const counts: Record<string, number> = {};
  await localdb.transaction("rw", entityTables(), async () => {
    for (const [type, records] of Object.entries(data)) {
      const list = Array.isArray(records) ? records : [];
      counts[type] = list.length;
      const table = entityTable(type);
      const storable = table ? fittingRows(table.name, list).rows : [];
      if (table && storable.length > 0) await table.bulkPut(storable);
    }
  });
  if (typeof snapshot.seq === "number" && Number.isFinite(snapshot.seq))
    await setCursor(snapshot.seq);
  return counts;
}

/** A push followed by a pull, or by the snapshot when one is due. */
export async function syncAll(): Promise<SyncResult> {
  const pushed = await flush();
  if (await getMeta<boolean>(SNAPSHOT_DUE_KEY, false)) {
    const counts = await loadSnapshot();
    await localdb.meta.delete(SNAPSHOT_DUE_KEY);
    return { ...pushed, pulled: Object.values(counts).reduce((sum, n) => sum + n, 0) };
  }
  const pulled = await pull();
  return { ...pushed, pulled };
}

/** Queues every local record again as a whole-record update, after the cloud was emptied. */
export async function requeueAll(): Promise<number> {
  let queued = 0;
  for (const type of ENTITY_TYPES) {
    const records = await entityTable(type)!.toArray();
    for (const record of records) {
      if (typeof record.id !== "string" || !record.id || isConflictCopyId(record.id)) continue;
      await enqueue({
        entity_type: type,
        entity_id: record.id,
        op_type: "update",
        payload: { ...record },
        base_version: null,
      });
      queued++;
    }
  }
  return queued;
}
