// Local storage taken by song audio, recordings and attachments, and emptying each.
import { localdb } from "../../data/localdb";
import { clearRecordings } from "../store/recordingTakes";

export const STORAGE_ROWS = [
  { table: "localBlobs", key: "本机音源（音乐库）", label: "本机音源" },
  { table: "recordings", key: "录音文件（M5）", label: "录音文件" },
  { table: "attachments", key: "档期附件", label: "档期附件" },
] as const;

export type StorageTable = (typeof STORAGE_ROWS)[number]["table"];
export type StorageSizes = Record<StorageTable, number>;

/** A row's `size`, else its blob's size, else 0. */
export function rowSize(row: { size?: unknown; blob?: unknown }): number {
  if (typeof row.size === "number" && Number.isFinite(row.size)) return row.size;
  if (row.blob instanceof Blob) return row.blob.size;
  return 0;
}

export async function measureSizes(): Promise<StorageSizes> {
  const sizes = {} as StorageSizes;
  for (const { table } of STORAGE_ROWS) {
    let sum = 0;
    await localdb.table(table).each((row) => {
      sum += rowSize(row);
    });
    sizes[table] = sum;
  }
  return sizes;
}

export function clearStorage(table: StorageTable): Promise<void> {
  if (table === "recordings") return clearRecordings();
  return localdb.table(table).clear();
}
