import "fake-indexeddb/auto";
import Dexie from "dexie";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SCHEMA_VERSIONS } from "./schema";
import { ENTITY_TABLE, clearLocalDb, getMeta, localdb, setMeta, uid } from "./localdb";

// The name every earlier release stored its data under.
const DB_NAME = "pellora";

/** Creates the database as an older release left it, with one row in each of its tables. */
async function createAtVersion(version: number): Promise<Record<string, unknown[]>> {
  const old = new Dexie(DB_NAME);
  SCHEMA_VERSIONS.slice(0, version).forEach((tables, i) => old.version(i + 1).stores(tables));
  await old.open();
  const rows: Record<string, unknown[]> = {};
  for (const table of old.tables) {
    const row =
      table.name === "opQueue"
        ? { id: 1, op_id: "op-1", created_at: 5, entity_type: "song", entity_id: "s1" }
        : table.name === "meta"
          ? { key: "sync_cursor", value: 42 }
          : { id: `${table.name}-1`, event_id: "e1", created_at: 7, title: table.name };
    await table.add(row);
    rows[table.name] = [row];
  }
  old.close();
  return rows;
}

describe("schema upgrades", () => {
  beforeEach(async () => {
    localdb.close();
    await Dexie.delete(DB_NAME);
  });
  afterEach(() => localdb.close({ disableAutoOpen: false }));

  it.each([1, 2, 3])("opens a version %i database as version 4 with every row kept", async (v) => {
    const before = await createAtVersion(v);
    await localdb.open();

    expect(localdb.verno).toBe(4);
    expect(localdb.backendDB().version).toBe(40);
    expect(localdb.tables.map((t) => t.name).sort()).toEqual(
      SCHEMA_VERSIONS.flatMap((tables) => Object.keys(tables)).sort(),
    );
    for (const [name, rows] of Object.entries(before)) {
      expect(await localdb.table(name).toArray()).toEqual(rows);
    }
    const added = SCHEMA_VERSIONS.slice(v).flatMap((tables) => Object.keys(tables));
    for (const name of added) expect(await localdb.table(name).count()).toBe(0);
  });

  it("keeps every declared index usable after an upgrade from version 1", async () => {
    await createAtVersion(1);
    await localdb.open();
    for (const tables of SCHEMA_VERSIONS) {
      for (const [name, schema] of Object.entries(tables)) {
        const indexes = schema
          .split(",")
          .slice(1)
          .map((s) => s.trim());
        const table = localdb.table(name);
        expect(table.schema.indexes.map((i) => i.name).sort()).toEqual(indexes.sort());
      }
    }
    expect(localdb.opQueue.schema.primKey.auto).toBe(true);
    expect(await localdb.songs.where("playlist_id").equals("x").count()).toBe(0);
  });
});

describe("meta, ids and wipe", () => {
  beforeEach(() => clearLocalDb());

  it("getMeta answers the fallback until a value is set", async () => {
    expect(await getMeta("sync_cursor", 0)).toBe(0);
    await setMeta("sync_cursor", 17);
    await setMeta("sync_cursor", 18);
    expect(await getMeta("sync_cursor", 0)).toBe(18);
    expect(await localdb.meta.count()).toBe(1);
  });

  it("uid falls back to distinct 'id-' ids without randomUUID", () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    vi.stubGlobal("crypto", {});
    try {
      const a = uid();
      const b = uid();
      expect(a.startsWith("id-")).toBe(true);
      expect(a).not.toBe(b);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
    expect(uid()).toMatch(/^[0-9a-f-]{36}$/);
  });

  it("maps the nine entity types to their tables in visiting order", () => {
    expect(Object.entries(ENTITY_TABLE)).toEqual([
      ["playlist", "playlists"],
      ["song", "songs"],
      ["event", "events"],
      ["client", "clients"],
      ["script", "scripts"],
      ["script_category", "categories"],
      ["rundown", "rundowns"],
      ["rundown_item", "rundownItems"],
      ["setting", "settings"],
    ]);
  });

  it("clearLocalDb empties all fifteen tables", async () => {
    for (const table of localdb.tables) {
      await table.add(
        table.name === "meta" ? { key: "k", value: 1 } : { id: table.name === "opQueue" ? 1 : "x" },
      );
    }
    expect(localdb.tables).toHaveLength(15);
    await clearLocalDb();
    for (const table of localdb.tables) expect(await table.count()).toBe(0);
  });
});
