// The local backup file: every synchronised record table but the categories in one JSON object,
// and the restore that adds the rows this device does not hold yet.
import type { Table } from "dexie";
import { getMeta, localdb, setMeta } from "../../data/localdb";
import type { AnyRecord } from "../../data/records";
import { fittingRows } from "../../data/rowChecks";
import { utcDate } from "./fileDates";

export const BACKUP_KIND = "orvane-backup";

/** The tables a backup carries, in the order of the file's members. */
export const BACKUP_TABLES = [
  "playlists",
  "songs",
  "events",
  "clients",
  "scripts",
  "rundowns",
  "rundownItems",
  "settings",
] as const;

// What a restore may write: the exported tables and the categories. Never the queue, the meta
// entries or the local audio, which a crafted file could use to push deletions to the cloud.
const RESTORABLE_TABLES = new Set<string>([...BACKUP_TABLES, "categories"]);

export class BackupParseError extends Error {}

/** Where the rows a restore added are remembered: they reach the cloud only once changed. */
export const RESTORED_ROWS_KEY = "restored_rows";

/** A row a restore added, as it was then. */
export interface RestoredRow {
  table: string;
  id: string;
  version: unknown;
}

export function backupFileName(now = new Date()): string {
  return `Lumaro备份-${utcDate(now)}.vemtbak`;
}

function recordTable(name: string): Table<AnyRecord, string> {
  return localdb.table(name) as Table<AnyRecord, string>;
}

export async function buildBackup(now = new Date()): Promise<string> {
  const file: Record<string, unknown> = {
    kind: BACKUP_KIND,
    version: 1,
    exported_at: now.toISOString(),
  };
  for (const name of BACKUP_TABLES) file[name] = await recordTable(name).toArray();
  return JSON.stringify(file);
}

export interface RestoreCount {
  /** Rows written. */
  restored: number;
  /** Rows passed over because their fields do not fit the table. */
  skipped: number;
}

/**
 * Adds the file's rows whose ids are new to this device and counts them, and the rows whose
 * fields do not fit their table, which are passed over. All of it happens in one transaction:
 * a failure midway writes nothing. Rows already present are never overwritten, and nothing is
 * queued for the cloud.
 */
export async function restoreBackup(text: string): Promise<RestoreCount> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new BackupParseError("not JSON");
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) {
    throw new BackupParseError("not an object");
  }
  const members = Object.entries(parsed).filter(
    (entry): entry is [string, unknown[]] =>
      RESTORABLE_TABLES.has(entry[0]) && Array.isArray(entry[1]),
  );
  const tables = members.map(([name]) => recordTable(name));
  if (tables.length === 0) return { restored: 0, skipped: 0 };
  return localdb.transaction("rw", [...tables, localdb.meta], async () => {
    const count = { restored: 0, skipped: 0 };
    const added: RestoredRow[] = [];
    for (const [name, list] of members) {
      const table = recordTable(name);
      const { rows, skipped } = fittingRows(name, list);
      count.skipped += skipped;
      for (const row of rows) {
        if ((await table.get(row.id)) !== undefined) continue;
        await table.add(row);
        added.push({ table: name, id: row.id, version: row.version });
        count.restored++;
      }
    }
    if (added.length > 0)
      await setMeta(RESTORED_ROWS_KEY, [
        ...(await getMeta<RestoredRow[]>(RESTORED_ROWS_KEY, [])),
        ...added,
      ]);
    return count;
  });
}
