// What exists only on this device and sign-out would empty: changes not yet pushed, songs whose
// audio is only here, takes (never synchronised), rows restored from a backup that have not
// reached the cloud since, and conflict copies.
import { getMeta, entityTables, localdb } from "../../data/localdb";
import { isConflictCopyId } from "../../data/conflicts";
import { pendingCount } from "../../data/queue";
import { RESTORED_ROWS_KEY, type RestoredRow } from "./backupFile";

export interface LocalOnlyData {
  changes: number;
  songs: number;
  takes: number;
  takeBytes: number;
  restored: number;
  conflicts: number;
}

async function localOnlySongs(): Promise<number> {
  const withAudio = new Set(await localdb.localBlobs.toCollection().primaryKeys());
  const songs = await localdb.songs.toArray();
  return songs.filter((song) => !song.cloud_key && withAudio.has(song.id)).length;
}

// A restored row still as the restore wrote it has never been pushed: an edit would have queued
// it and raised its version, and the cloud's copy pulled over it would carry another version.
async function unsyncedRestoredRows(): Promise<number> {
  const restored = await getMeta<RestoredRow[]>(RESTORED_ROWS_KEY, []);
  const queued = new Set((await localdb.opQueue.toArray()).map((op) => op.entity_id));
  let count = 0;
  for (const entry of restored) {
    if (queued.has(entry.id)) continue;
    const row = (await localdb.table(entry.table).get(entry.id)) as
      { version?: unknown } | undefined;
    if (row && row.version === entry.version) count++;
  }
  return count;
}

async function conflictCopies(): Promise<number> {
  let count = 0;
  for (const table of entityTables()) {
    const ids = await table.toCollection().primaryKeys();
    count += ids.filter((id) => isConflictCopyId(String(id))).length;
  }
  return count;
}

export async function localOnlyData(): Promise<LocalOnlyData> {
  const takes = await localdb.recordings.toArray();
  return {
    changes: await pendingCount(),
    songs: await localOnlySongs(),
    takes: takes.length,
    takeBytes: takes.reduce((sum, take) => sum + (take.size || 0), 0),
    restored: await unsyncedRestoredRows(),
    conflicts: await conflictCopies(),
  };
}

function sizeText(bytes: number): string {
  return bytes >= 1 << 30
    ? (bytes / (1 << 30)).toFixed(2) + " GB"
    : (bytes / (1 << 20)).toFixed(1) + " MB";
}

/** The parts of the sign-out question, one for each kind present. */
export function localOnlyParts(data: LocalOnlyData): string[] {
  return [
    data.changes > 0 ? data.changes + " 条改动还没有上传到云端" : "",
    data.songs > 0 ? data.songs + " 首音乐只保存在本机" : "",
    data.takes > 0 ? `${data.takes} 段录音（${sizeText(data.takeBytes)}）只保存在本机` : "",
    data.restored > 0 ? data.restored + " 条从备份恢复的数据还没有上传到云端" : "",
    data.conflicts > 0 ? data.conflicts + " 份冲突副本只保存在本机" : "",
  ].filter(Boolean);
}
