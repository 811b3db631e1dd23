import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLocalDb, localdb } from "../../data/localdb";
import { playlist, song } from "../store/testSupport/records";
import {
  BACKUP_TABLES,
  BackupParseError,
  backupFileName,
  buildBackup,
  restoreBackup,
} from "./backupFile";

async function snapshotTables(names: readonly string[]) {
  const out: Record<string, unknown[]> = {};
  for (const name of names) out[name] = await localdb.table(name).toArray();
  return out;
}

async function fillDevice() {
  await localdb.playlists.bulkPut([playlist("p1"), playlist("p2", { deleted_at: 5 })]);
  await localdb.songs.bulkPut([song("s1", "p1", 0), song("s1__conflict_9", "p1", 1)]);
  await localdb.events.put({ id: "e1", title: "婚礼", event_date: "2026-05-01" } as never);
  await localdb.clients.put({ id: "c1", name: "王先生" } as never);
  await localdb.scripts.put({ id: "t1", title: "开场白", content: "各位来宾" } as never);
  await localdb.rundowns.put({ id: "r1", event_id: "e1" } as never);
  await localdb.rundownItems.put({ id: "ri1", rundown_id: "r1", sort_order: 0 } as never);
  await localdb.settings.put({ id: "set1", theme: "dark", skin: "rose", version: 3 } as never);
  await localdb.categories.put({ id: "k1", name: "开场", sort_order: 0, version: 1 });
  await localdb.opQueue.add({ op_id: "o1", entity_type: "playlist", entity_id: "p1" } as never);
}

beforeEach(() => clearLocalDb());
afterEach(() => vi.restoreAllMocks());

describe("backup file", () => {
  it("writes the eight record tables whole, without categories or local-only tables", async () => {
    await fillDevice();
    const now = new Date(Date.UTC(2025, 0, 31, 8, 15));
    const file = JSON.parse(await buildBackup(now));
    expect(Object.keys(file)).toEqual(["kind", "version", "exported_at", ...BACKUP_TABLES]);
    expect(file.kind).toBe("orvane-backup");
    expect(file.version).toBe(1);
    expect(file.exported_at).toBe("2025-01-31T08:15:00.000Z");
    expect(file.playlists.map((p: { id: string }) => p.id)).toEqual(["p1", "p2"]);
    expect(file.songs.map((s: { id: string }) => s.id)).toEqual(["s1", "s1__conflict_9"]);
    expect(backupFileName(now)).toBe("Lumaro备份-2025-01-31.vemtbak");
  });

  it("restores every record after the tables were emptied, and none a second time", async () => {
    await fillDevice();
    const before = await snapshotTables(BACKUP_TABLES);
    const text = await buildBackup();
    await clearLocalDb();

    expect(await restoreBackup(text)).toEqual({ restored: 10, skipped: 0 });
    expect(await snapshotTables(BACKUP_TABLES)).toEqual(before);
    expect(await localdb.opQueue.count()).toBe(0);
    expect(await restoreBackup(text)).toEqual({ restored: 0, skipped: 0 });
  });

  it("never overwrites a row the device holds, whatever its version", async () => {
    await localdb.playlists.put(playlist("p1", { name: "本机", version: 1 }));
    const text = JSON.stringify({ playlists: [playlist("p1", { name: "备份", version: 9 })] });
    expect(await restoreBackup(text)).toEqual({ restored: 0, skipped: 0 });
    expect((await localdb.playlists.get("p1"))?.name).toBe("本机");
  });

  it("writes only record rows with a text id into the record tables", async () => {
    const hostile = {
      kind: "something-else",
      opQueue: [{ op_id: "x", entity_type: "playlist", entity_id: "p1", op_type: "purge" }],
      meta: [{ key: "sync_cursor", value: 0 }],
      localBlobs: [{ id: "b1", name: "a.wav" }],
      recordings: [{ id: "rec1" }],
      notes: [{ id: "n1" }],
      playlists: [
        playlist("ok"),
        "p-text",
        42,
        null,
        ["id", "x"],
        { id: 7, name: "数字 id" },
        { id: "", name: "空 id" },
        { name: "无 id" },
      ],
      songs: { id: "not-a-list" },
      categories: [{ id: "k2", name: "游戏", sort_order: 1, version: 1 }],
    };
    expect(await restoreBackup(JSON.stringify(hostile))).toEqual({ restored: 2, skipped: 7 });
    expect((await localdb.playlists.toArray()).map((p) => p.id)).toEqual(["ok"]);
    expect(await localdb.categories.count()).toBe(1);
    expect(await localdb.opQueue.count()).toBe(0);
    // Only the note of the rows restored, never the file's own entries.
    expect((await localdb.meta.toArray()).map((m) => m.key)).toEqual(["restored_rows"]);
    expect(await localdb.localBlobs.count()).toBe(0);
    expect(await localdb.recordings.count()).toBe(0);
    expect(await localdb.songs.count()).toBe(0);
  });

  // One row per table whose field holds a value of the wrong kind; each would break a view.
  it.each([
    ["playlists", { name: { a: 1 } }],
    ["playlists", { sort_order: "1" }],
    ["playlists", { locked: "yes" }],
    ["songs", { title: ["歌"] }],
    ["songs", { duration_ms: "3:20" }],
    ["events", { event_date: 20260501 }],
    ["events", { custom_fields: { 颜色: { a: 1 } } }],
    ["events", { custom_fields: "红" }],
    ["clients", { tags: "贵宾" }],
    ["clients", { tags: [1] }],
    ["scripts", { content: { text: "你好" } }],
    ["rundowns", { name: 5 }],
    ["rundownItems", { title: true }],
    ["settings", { theme: ["dark"] }],
    ["settings", { shortcuts: { play_pause: 5 } }],
    ["settings", { playback_defaults: { fade_in_ms: "800" } }],
    ["settings", { ui_state: "open" }],
    ["categories", { name: { zh: "开场" } }],
  ])("passes over a %s row with %j and counts it", async (table, fields) => {
    const fitting = { id: "fine", version: 1, updated_at: 1 };
    const file = { [table]: [{ ...fitting, id: "bad", ...fields }, fitting] };
    expect(await restoreBackup(JSON.stringify(file))).toEqual({ restored: 1, skipped: 1 });
    expect((await localdb.table(table).toArray()).map((row) => row.id)).toEqual(["fine"]);
  });

  // JSON.stringify cannot write these: a number too large for a double parses as Infinity.
  it.each([
    ["songs", '"duration_ms":1e999'],
    ["playlists", '"locked":-1e999'],
  ])("passes over a %s row holding %s", async (table, field) => {
    const text = `{"${table}":[{"id":"bad","version":1,${field}},{"id":"fine","version":1}]}`;
    expect(await restoreBackup(text)).toEqual({ restored: 1, skipped: 1 });
    expect((await localdb.table(table).toArray()).map((row) => row.id)).toEqual(["fine"]);
  });

  it("takes null and absent fields and fields it does not know", async () => {
    const file = {
      songs: [{ id: "s1", title: "歌", artist: null, duration_ms: null, extra: { any: [1] } }],
    };
    expect(await restoreBackup(JSON.stringify(file))).toEqual({ restored: 1, skipped: 0 });
  });

  it.each([
    ["random bytes", "\u0000\u00ff\u0013garbage"],
    ["an empty file", ""],
    ["a JSON array", JSON.stringify([{ playlists: [playlist("p1")] }])],
    ["a plain number", "42"],
    ["null", "null"],
  ])("refuses %s as a backup", async (_name, text) => {
    await expect(restoreBackup(text)).rejects.toBeInstanceOf(BackupParseError);
    expect(await localdb.playlists.count()).toBe(0);
  });

  it("leaves every table as it was when a write fails midway", async () => {
    const text = JSON.stringify({
      playlists: [playlist("p1"), playlist("p2")],
      songs: [song("s1", "p1", 0)],
    });
    const tableProto = Object.getPrototypeOf(localdb.songs);
    const add = tableProto.add;
    vi.spyOn(tableProto, "add").mockImplementation(function (this: { name: string }, ...args) {
      if (this.name === "songs") return Promise.reject(new Error("disk full"));
      return add.apply(this, args);
    });
    await expect(restoreBackup(text)).rejects.toThrow("disk full");
    expect(await localdb.playlists.count()).toBe(0);
    expect(await localdb.songs.count()).toBe(0);
  });
});
