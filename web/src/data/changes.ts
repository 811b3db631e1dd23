// Local changes of synchronised records. The row and the operation that carries it to the cloud
// are written in one transaction: a failure leaves neither, and two quick edits of one record
// each read the other's result instead of racing.
import { entityTable, localdb, type EntityType } from "./localdb";
import { enqueue } from "./queue";
import type { AnyRecord } from "./records";

function tableOf(type: EntityType) {
  const table = entityTable(type);
  if (!table) throw new Error(`unknown entity type: ${type}`);
  return table;
}

/** Writes a new record and queues its "create" with the whole record. */
export async function createRecord<T extends AnyRecord>(type: EntityType, record: T): Promise<T> {
  const table = tableOf(type);
  await localdb.transaction("rw", table, localdb.opQueue, async () => {
    await table.put(record);
    await enqueue({
      entity_type: type,
      entity_id: record.id,
      op_type: "create",
      payload: { ...record },
      base_version: null,
    });
  });
  return record;
}

/**
 * Lays `patch` over the stored record, raises its version and (except on run-down items) sets
 * `updated_at`, then queues an "update" carrying the patch with that time and the version read.
 * A missing record changes nothing and yields null.
 */
export async function updateRecord(
  type: EntityType,
  id: string,
  patch: Record<string, unknown>,
): Promise<AnyRecord | null> {
  const table = tableOf(type);
  return localdb.transaction("rw", table, localdb.opQueue, async () => {
    const current = await table.get(id);
    if (!current) return null;
    const now = Date.now();
    const baseVersion = typeof current.version === "number" ? current.version : 0;
    const stamp = type === "rundown_item" ? {} : { updated_at: now };
    const next: AnyRecord = { ...current, ...patch, ...stamp, id, version: baseVersion + 1 };
    await table.put(next);
    // The new time travels with the patch so that every device ends with the same record.
    await enqueue(
      {
        entity_type: type,
        entity_id: id,
        op_type: "update",
        payload: { ...patch, ...stamp },
        base_version: baseVersion,
      },
      now,
    );
    return next;
  });
}

/**
 * Replaces the whole record and queues an "update" whose payload is the whole row, for records
 * kept whole on the wire (the settings row).
 */
export async function replaceRecord(
  type: EntityType,
  record: AnyRecord,
  baseVersion: number | null,
): Promise<void> {
  const table = tableOf(type);
  await localdb.transaction("rw", table, localdb.opQueue, async () => {
    await table.put(record);
    await enqueue({
      entity_type: type,
      entity_id: record.id,
      op_type: "update",
      payload: { ...record },
      base_version: baseVersion,
    });
  });
}

/**
 * Deletes the row for good and queues a "purge" carrying the version deleted, so that the cloud
 * removes only a state this device had. A missing record queues nothing, except a run-down
 * item, whose purge is queued without looking (and without a version).
 */
export async function deleteRecord(type: EntityType, id: string): Promise<boolean> {
  const table = tableOf(type);
  return localdb.transaction("rw", table, localdb.opQueue, async () => {
    const present = await table.get(id);
    if (!present && type !== "rundown_item") return false;
    await table.delete(id);
    await enqueue({
      entity_type: type,
      entity_id: id,
      op_type: "purge",
      payload: null,
      base_version: typeof present?.version === "number" ? present.version : null,
    });
    return true;
  });
}
