// The synchronisation engine between the local database and the cloud account.
import { api } from "../api/api";
import type { PulledOp, PushConflict } from "../api/types";
import { ENTITY_TYPES, entityTable, entityTables, getMeta, localdb } from "./localdb";
import { isConflictCopyId, resolveConflict } from "./conflicts";
import { enqueue, getCursor, queuedOps, setCursor } from "./queue";
import type { AnyRecord, SyncOp } from "./records";
import { holdRecord, pushInBatches, wireForm } from "./pushBatches";
import { fittingRows, rowFits } from "./rowChecks";

export interface PushResult {
  applied: number;
  conflicts: number;
}

export interface SyncResult extends PushResult {
  pulled: number;
  /** Pulled records passed over because their fields do not fit their table. */
  skipped: number;
}

const PULL_PAGE_SIZE = 200;
const PULL_PAGE_LIMIT = 20;

/**
 * Set when local tables were emptied but not refilled: pulling after the cursor would never
 * bring their rows back, so the next synchronisation loads the whole snapshot instead.
 */
export const SNAPSHOT_DUE_KEY = "snapshot_due";

let pushRunning = false;
// Pushes, pulls and snapshots run one after another: a page fetched before a push was applied
// must not land on the records that push has just settled.
let lane: Promise<unknown> = Promise.resolve();

function exclusive<T>(work: () => Promise<T>): Promise<T> {
  const run = lane.then(work, work);
  lane = run.catch(() => undefined);
  return run;
}

function isRecordId(id: unknown): id is string {
  return typeof id === "string" && id.length > 0;
}

const recordKey = (entityType: string, entityId: string) => entityType + "/" + entityId;

function versionOf(record: AnyRecord | undefined): number {
  return typeof record?.version === "number" && Number.isFinite(record.version)
    ? record.version
    : 0;
}

/** The last queued row of each record, read once per push. */
async function lastQueuedRows(): Promise<Map<string, number>> {
  const last = new Map<string, number>();
  for (const row of await queuedOps()) last.set(recordKey(row.entity_type, row.entity_id), row.id!);
  return last;
}

async function settleApplied(row: SyncOp, lastRows: Map<string, number>): Promise<void> {
  const table = entityTable(row.entity_type);
  const writesBack = table && row.payload && (row.op_type === "create" || row.op_type === "update");
  const tables = writesBack ? [table, localdb.opQueue] : [localdb.opQueue];
  await localdb.transaction("rw", tables, async () => {
    if (writesBack) {
      const record = await table.get(row.entity_id);
      // Run-down items carry no time, so a later queued change of the record also counts.
      const editedSince =
        (typeof record?.updated_at === "number" && record.updated_at > row.created_at) ||
        (lastRows.get(recordKey(row.entity_type, row.entity_id)) ?? 0) > row.id!;
      if (record && !editedSince) {
        // Never lowers the version: an op's payload may carry the one it was queued with.
        const version = Math.max(
          versionOf(record),
          versionOf(row.payload as AnyRecord),
          row.base_version === null ? 0 : row.base_version + 1,
        );
        await table.put({ ...record, ...row.payload, id: row.entity_id, version });
      }
    }
    await localdb.opQueue.delete(row.id!);
  });
}

/** The queue and the cursor read together, so the cursor is never newer than the queue. */
async function queueAndCursor(): Promise<{ rows: SyncOp[]; cursor: number }> {
  return localdb.transaction("r", localdb.opQueue, localdb.meta, async () => ({
    rows: await queuedOps(),
    cursor: await getCursor(),
  }));
}

async function pushQueuedOps(): Promise<PushResult> {
  const total = { applied: 0, conflicts: 0 };
  // Records whose first sync was refused go again at once, as whole records.
  for (let round = 0; round < 2; round++) {
    const { rows, cursor } = await queueAndCursor();
    const settled = new Set<string>();
    let resent = false;
    await pushInBatches(rows, async (batch) => {
      // Rows of a record a conflict already settled in this push went into its copy.
      const live = batch.filter((row) => !settled.has(recordKey(row.entity_type, row.entity_id)));
      if (live.length === 0) return;
      const pushed = await pushBatch(live, cursor, rows, settled);
      total.applied += pushed.applied;
      total.conflicts += pushed.conflicts;
      resent ||= pushed.resent;
    });
    if (!resent) break;
  }
  return total;
}

interface BatchResult extends PushResult {
  /** Whether a record the cloud never held was queued again whole. */
  resent: boolean;
}

async function pushBatch(
  rows: SyncOp[],
  cursor: number,
  planned: readonly SyncOp[],
  settled: Set<string>,
): Promise<BatchResult> {
  const reply = await api.syncPush(rows.map(wireForm), cursor);
  const applied = Array.isArray(reply?.applied) ? reply.applied : [];
  const conflicts = Array.isArray(reply?.conflicts) ? reply.conflicts : [];

  const appliedIds = new Set(applied);
  const lastRows = await lastQueuedRows();
  for (const row of rows) {
    if (appliedIds.has(row.op_id)) await settleApplied(row, lastRows);
  }
  const result: BatchResult = { applied: applied.length, conflicts: 0, resent: false };
  for (const [key, entries] of conflictsByRecord(conflicts)) {
    const { entity_type, entity_id } = entries[0];
    if (entries.some((entry) => entry.reason === "too_large")) {
      // Kept queued and on this device; the notice names it.
      holdRecord(planned, entries[0]);
      continue;
    }
    settled.add(key);
    const outcome = await settleConflict(entity_type, entity_id, entries);
    if (outcome === "resent") result.resent = true;
    else if (outcome === "copied") result.conflicts++;
  }
  return result;
}

/** The reply's conflicts by record, in the order their records first appear. */
function conflictsByRecord(conflicts: PushConflict[]): Map<string, PushConflict[]> {
  const byRecord = new Map<string, PushConflict[]>();
  for (const conflict of conflicts) {
    const key = recordKey(conflict.entity_type, conflict.entity_id);
    byRecord.set(key, [...(byRecord.get(key) ?? []), conflict]);
  }
  return byRecord;
}

const PURGED_REASONS = new Set<string | undefined>(["purged", "stale"]);

/**
 * Settles a record whose pushed ops were not applied, with the record's removal from the queue
 * in one transaction. Every queued change of the record is in the local row, so one copy of it
 * keeps them all; none is sent over the cloud's record. A record the cloud never held goes
 * again whole, as its first sync.
 */
async function settleConflict(
  entityType: string,
  entityId: string,
  entries: PushConflict[],
): Promise<"copied" | "resent" | "gone"> {
  const table = entityTable(entityType);
  const server = [...entries].reverse().find((entry) => entry.server)?.server ?? null;
  const unknown = !server && entries[0].reason === "unknown";
  return localdb.transaction(
    "rw",
    table ? [table, localdb.opQueue] : [localdb.opQueue],
    async () => {
      const waiting = await queuedFor(entityType, entityId);
      await localdb.opQueue.bulkDelete(waiting.map((row) => row.id!));
      const local = table ? await table.get(entityId) : undefined;
      if (unknown) {
        // Deleted here meanwhile, there is nothing left to send.
        if (!local) return "gone";
        await enqueue({
          entity_type: entityType,
          entity_id: entityId,
          op_type: "create",
          payload: { ...local },
          base_version: null,
        });
        return "resent";
      }
      await resolveConflict(entityType, entityId, local, server);
      // Purged elsewhere: the copy holds the host's record, and the original goes as the purge
      // would take it on the next pull, so a further edit cannot copy the same changes again.
      // A stale edit the cloud answers without a record met a purge too (a retry keeps its
      // first reason while the record has gone since).
      if (table && !server && PURGED_REASONS.has(entries[0].reason)) await table.delete(entityId);
      return "copied";
    },
  );
}

/** Pushes the queue in batches. A push asked for while one runs returns zero counts. */
export async function flush(): Promise<PushResult> {
  if (pushRunning) return { applied: 0, conflicts: 0 };
  pushRunning = true;
  try {
    return await exclusive(pushQueuedOps);
  } finally {
    pushRunning = false;
  }
}

function queuedFor(entityType: string, entityId: string): Promise<SyncOp[]> {
  return localdb.opQueue
    .filter((row) => row.entity_type === entityType && row.entity_id === entityId)
    .toArray();
}

/** Queued rows by "type/id", for the records a pulled page touches. */
type QueuedByRecord = Map<string, SyncOp[]>;

async function queuedByRecord(): Promise<QueuedByRecord> {
  const byRecord: QueuedByRecord = new Map();
  for (const row of await queuedOps()) {
    const key = recordKey(row.entity_type, row.entity_id);
    byRecord.set(key, [...(byRecord.get(key) ?? []), row]);
  }
  return byRecord;
}

/**
 * Applies one pulled operation unless changes of the record still wait in the queue: a queued
 * create or purge decides the record at the next push; queued edits meet the conflict test
 * there. Another incarnation (a pulled create, or a purge under queued edits) settles them here
 * as a conflict copy. Gives true when the record was passed over because its fields do not fit
 * its table.
 */
async function applyPulled(
  entityType: string,
  entityId: string,
  opType: string,
  payload: PulledOp["payload"],
  version: PulledOp["version"],
  queued: QueuedByRecord,
): Promise<boolean> {
  const table = entityTable(entityType);
  // An op without a usable record id cannot be stored; it is skipped like an unknown type.
  if (!table || !isRecordId(entityId)) return false;
  const waiting = queued.get(recordKey(entityType, entityId)) ?? [];
  // A queued create or purge decides the record at the next push, unless another incarnation
  // arrives: what is queued rests on the one this device had.
  if (waiting.some((row) => row.op_type !== "update") && opType !== "create") return false;
  if (opType === "delete") {
    await table.update(entityId, { deleted_at: Date.now() });
    return false;
  }
  const existing = await table.get(entityId);
  if (waiting.length > 0) {
    if (opType !== "purge" && opType !== "create") return false;
    await resolveConflict(entityType, entityId, existing, null);
    await localdb.opQueue.bulkDelete(waiting.map((row) => row.id!));
    queued.delete(recordKey(entityType, entityId));
  }
  if (opType === "purge") {
    await table.delete(entityId);
    return false;
  }
  if (!payload || typeof payload !== "object") return false;
  const hasVersion = typeof version === "number" && Number.isFinite(version);
  // An older copy of a record this device already moved past changes nothing.
  if (opType !== "create" && existing && hasVersion && version < versionOf(existing)) return false;
  // A create starts the record afresh: nothing of an earlier one with this id survives.
  const base = opType === "create" ? {} : (existing ?? {});
  const next: AnyRecord = { ...base, ...payload, id: entityId };
  if (hasVersion) next.version = version;
  // A record whose fields would break the views is not taken; the stored one stays.
  if (!rowFits(table.name, next)) return true;
  await table.put(next);
  return false;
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
  if (!table) return;
  await localdb.transaction("rw", [table, localdb.opQueue], async () => {
    const queued: QueuedByRecord = new Map([
      [recordKey(entityType, entityId), await queuedFor(entityType, entityId)],
    ]);
    await applyPulled(entityType, entityId, opType, payload, version, queued);
  });
}

/** Pulls the cloud's operations after the cursor, at most 20 pages of 200 per call. */
export async function pull(): Promise<number> {
  return (await exclusive(pullPages)).processed;
}

async function pullPages(): Promise<{ processed: number; skipped: number }> {
  let cursor = await getCursor();
  let processed = 0;
  let skipped = 0;
  let more = true;
  for (let pages = 0; more && pages < PULL_PAGE_LIMIT; pages++) {
    const page = await api.syncPull(cursor, PULL_PAGE_SIZE);
    const ops = Array.isArray(page.ops) ? page.ops : [];
    if (!Number.isFinite(page.next_cursor)) throw new Error("sync pull: invalid next_cursor");
    cursor = page.next_cursor;
    // A page and the cursor after it are stored together, so a page is never half applied.
    let unfitOnPage = 0;
    await localdb.transaction(
      "rw",
      [...entityTables(), localdb.opQueue, localdb.meta],
      async () => {
        const queued = await queuedByRecord();
        for (const op of ops) {
          const unfit = await applyPulled(
            op.entity_type,
            op.entity_id,
            op.op_type,
            op.payload,
            op.version,
            queued,
          );
          if (unfit) unfitOnPage++;
        }
        await setCursor(cursor);
      },
    );
    processed += ops.length;
    skipped += unfitOnPage;
    more = page.has_more === true;
  }
  return { processed, skipped };
}

/** Loads the cloud's whole data set over the local one; returns the records listed per type. */
export async function loadSnapshot(): Promise<Record<string, number>> {
  try {
    await flush();
  } catch {
    // The snapshot is loaded anyway; the queue keeps what could not be sent.
  }
  return exclusive(storeSnapshot);
}

async function storeSnapshot(): Promise<Record<string, number>> {
  const snapshot = await api.syncSnapshot();
  const data = snapshot?.data ?? {};
  const counts: Record<string, number> = {};
  await localdb.transaction("rw", [...entityTables(), localdb.opQueue, localdb.meta], async () => {
    const queued = await queuedByRecord();
    for (const [type, records] of Object.entries(data)) {
      const list = Array.isArray(records) ? records : [];
      counts[type] = list.length;
      const table = entityTable(type);
      if (!table) continue;
      // What the cloud no longer holds went while this database was not following the log:
      // it goes here too, unless a change of it still waits to be sent or it is a local copy.
      const held = new Set(list.map((record) => (record as AnyRecord | null)?.id));
      const gone = (await table.toCollection().primaryKeys()).filter(
        (id) => !held.has(id) && !isConflictCopyId(id) && !queued.has(recordKey(type, id)),
      );
      if (gone.length > 0) await table.bulkDelete(gone);
      const storable = fittingRows(table.name, list).rows;
      if (storable.length > 0) await table.bulkPut(storable);
    }
    if (typeof snapshot.seq === "number" && Number.isFinite(snapshot.seq))
      await setCursor(snapshot.seq);
  });
  return counts;
}

/** A push followed by a pull, or by the snapshot when one is due. */
export async function syncAll(): Promise<SyncResult> {
  const pushed = await flush();
  if (await getMeta<boolean>(SNAPSHOT_DUE_KEY, false)) {
    const counts = await loadSnapshot();
    await localdb.meta.delete(SNAPSHOT_DUE_KEY);
    return {
      ...pushed,
      pulled: Object.values(counts).reduce((sum, n) => sum + n, 0),
      skipped: 0,
    };
  }
  const { processed, skipped } = await exclusive(pullPages);
  return { ...pushed, pulled: processed, skipped };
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
