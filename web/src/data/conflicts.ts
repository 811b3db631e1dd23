// Settling a push conflict: the cloud's copy wins and the local version survives beside it as a
// local-only conflict copy.
import { entityTable } from "./localdb";
import type { AnyRecord } from "./records";

export const CONFLICT_MARK = "__conflict_";
export const CONFLICT_SUFFIX = "（冲突副本 · 待处理）";

export function isConflictCopyId(id: string): boolean {
  return id.includes(CONFLICT_MARK);
}

function labelled(record: AnyRecord): AnyRecord {
  if (typeof record.title === "string") return { ...record, title: record.title + CONFLICT_SUFFIX };
  if (typeof record.name === "string") return { ...record, name: record.name + CONFLICT_SUFFIX };
  return { ...record };
}

/**
 * Puts the cloud's record in place of the local one and keeps the local one as a conflict copy. Copies
 * made in the same millisecond get distinct ids, so none replaces another.
 */
export async function resolveConflict(
  entityType: string,
  entityId: string,
  local: AnyRecord | undefined,
  server: AnyRecord | null | undefined,
): Promise<string | null> {
  const table = entityTable(entityType);
  if (!table) return null;
  return table.db.transaction("rw", table, async () => {
    // The cloud's record whole: a field only the local one has lives on in the copy.
    if (server) await table.put({ ...server, id: entityId });
    if (!local) return null;
    const base = entityId + CONFLICT_MARK + Date.now();
    let copyId = base;
    for (let n = 2; (await table.get(copyId)) !== undefined; n++) copyId = `${base}_${n}`;
    await table.put({ ...labelled(local), id: copyId, conflict: 1 });
    return copyId;
  });
}
