import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it } from "vitest";
import { clearLocalDb, localdb } from "../../data/localdb";
import { formatSize } from "./cloudFormat";
import { clearStorage, measureSizes, rowSize } from "./localSizes";

beforeEach(() => clearLocalDb());

describe("local sizes", () => {
  it.each([
    [{ size: 5000, blob: new Blob(["abc"]) }, 5000],
    [{ blob: new Blob(["abcd"]) }, 4],
    [{ size: "12", blob: "not a blob" }, 0],
    [{}, 0],
  ])("counts %j as %i bytes", (row, bytes) => {
    expect(rowSize(row as never)).toBe(bytes);
  });

  it("sums each table and empties only the chosen one", async () => {
    await localdb.localBlobs.bulkPut([
      { id: "a", size: 3000 } as never,
      { id: "b", size: 2000 } as never,
    ]);
    await localdb.recordings.put({ id: "r", size: 2048 } as never);
    expect(await measureSizes()).toEqual({ localBlobs: 5000, recordings: 2048, attachments: 0 });
    expect(formatSize(0)).toBe("1 KB");

    await clearStorage("localBlobs");
    expect(await measureSizes()).toEqual({ localBlobs: 0, recordings: 2048, attachments: 0 });
  });
});
