// The fake IndexedDB of the tests turns a stored Blob into a plain object; a browser keeps it.
// This keeps each stored row's Blob beside the table so that reads give it back.
import { vi } from "vitest";
import { localdb } from "../../../data/localdb";
import type { LocalBlob } from "../../../data/records";

export function keepBlobsReadable(): void {
  const table = localdb.localBlobs;
  const blobs = new Map<string, Blob>();
  const put = table.put.bind(table);
  const get = table.get.bind(table) as (key: string) => Promise<LocalBlob | undefined>;
  vi.spyOn(table, "put").mockImplementation((row: LocalBlob) => {
    blobs.set(row.id, row.blob);
    return put(row);
  });
  vi.spyOn(table, "get").mockImplementation((async (key: string) => {
    const row = await get(key);
    return row && { ...row, blob: blobs.get(row.id) ?? row.blob };
  }) as typeof table.get);
}
