// Settling a push conflict: the cloud's copy wins and the local version survives beside it as a
// local-only conflict copy.
import { entityTable } from "./localdb";
import type { AnyRecord } from "./records";

export const CONFLICT_MARK = "__conflict_";
export const CONFLICT_SUFFIX = "（冲突副本 · 待处理）";

let copiesMade = 0;

/** How many conflict copies were made since the last call, so that each is announced once. */
export function takeNewCopies(): number {
  const made = copiesMade;
  copiesMade = 0;
  return made;
}

export function isConflictCopyId(id: string): boolean {
  return id.includes(CONFLICT_MARK);
}

function labelled(record: AnyRecord): AnyRecord {
  if (typeof record.title === "string") return { ...record, title: record.title + CONFLICT_SUFFIX };
  if (typeof record.name === "string") return { ...record, name: record.name + CONFLICT_SUFFIX };
  return { ...record };
}

// The fields that tell two states of a record apart; the version counts states, not content.
function content(record: AnyRecord): string {
  const fields = Object.entries(record).filter(
    ([field]) => field !== "id" && field !== "version" && field !== "updated_at",
  );
  fields.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  return JSON.stringify(fields);
}

/**
 * Puts the cloud's record in place of the local one and keeps the local one as a conflict copy,
 * unless nothing of it would be lost: it holds what the cloud's record holds, or a copy of the
 * record already holds it. Copies made in the same millisecond get distinct ids, so none
 * replaces another.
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
    if (!local || (server && content(local) === content({ ...server, id: entityId }))) return null;
    const copy: AnyRecord = { ...labelled(local), id: entityId, conflict: 1 };
    const copies = await table
      .where("id")
      .startsWith(entityId + CONFLICT_MARK)
      .toArray();
    if (copies.some((earlier) => content(earlier) === content(copy))) return null;
    const base = entityId + CONFLICT_MARK + Date.now();
    let copyId = base;
    for (let n = 2; (await table.get(copyId)) !== undefined; n++) copyId = `${base}_${n}`;
    await table.put({ ...copy, id: copyId });
    copiesMade++;
    return copyId;
  });
}
