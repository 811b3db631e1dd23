import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  flush: vi.fn(),
  engine: { stop: vi.fn(), onTick: null },
}));

vi.mock("../../data/sync", () => ({
  flush: fake.flush,
  pull: vi.fn(),
  loadSnapshot: vi.fn(),
  syncAll: vi.fn(),
}));
vi.mock("../../audio/audioEngine", () => ({ audioEngine: fake.engine }));

import { localdb } from "../../data/localdb";
import type { Setting } from "../../data/records";
import { initialAppData } from "./appState";
import { useAppStore } from "./appStore";
import { wordCount } from "./recordDefaults";
import { playlist, queued, resetDatabase, seedPlaylist, song } from "./testSupport/records";

const store = () => useAppStore.getState();

beforeEach(async () => {
  await resetDatabase();
  useAppStore.setState(initialAppData());
  fake.flush.mockReset().mockResolvedValue({ applied: 1, conflicts: 0 });
  fake.engine.stop.mockReset();
});

async function lockedShow() {
  await seedPlaylist("show", 3, { locked: 1 });
  await seedPlaylist("other", 1, { sort_order: 1 });
  await store().reload();
  expect(store().locked).toBe(true);
}

describe("creation defaults", () => {
  const cases: {
    name: string;
    type: string;
    table: keyof typeof localdb & string;
    before?: () => Promise<void>;
    run: () => Promise<unknown>;
    expected: Record<string, unknown>;
  }[] = [
    {
      name: "first playlist",
      type: "playlist",
      table: "playlists",
      run: () => store().createPlaylist("婚礼"),
      expected: { name: "婚礼", sort_order: 0, loop_mode: "sequence", p1_mode: 0, locked: 0 },
    },
    {
      name: "playlist before the smallest and with the default loop mode",
      type: "playlist",
      table: "playlists",
      before: async () => {
        await localdb.playlists.bulkPut([
          playlist("a", { sort_order: -3, deleted_at: 5 }),
          playlist("b", { sort_order: 2 }),
        ]);
        await localdb.settings.put({
          id: "s",
          theme: "light",
          skin: "azure",
          playback_defaults: { default_loop_mode: "list_loop" },
          version: 1,
          updated_at: 1,
        });
      },
      run: () => store().createPlaylist("新"),
      expected: { sort_order: -4, loop_mode: "list_loop" },
    },
    {
      name: "event with an empty title and no date",
      type: "event",
      table: "events",
      run: () => store().createEvent({ title: "", venue_name: "" }),
      expected: {
        title: "新建档期",
        event_time: "11:58",
        status: "pending",
        session_type: "dinner",
        venue_name: "",
        custom_fields: {},
        client_id: null,
        linked_rundown_id: null,
        archived_at: null,
      },
    },
    {
      name: "client without fields",
      type: "client",
      table: "clients",
      run: () => store().createClient({}),
      expected: { name: "新建客户", phone: null, wechat: null, tags: [] },
    },
    {
      name: "script counts its words and is never a favourite",
      type: "script",
      table: "scripts",
      run: () => store().createScript({ content: "各位 来宾", is_favorite: 1 }),
      expected: { title: "新建台词", content: "各位 来宾", word_count: 4, is_favorite: 0 },
    },
    {
      name: "run-down item after the existing ones, extra fields override",
      type: "rundown_item",
      table: "rundownItems",
      before: async () => {
        await localdb.rundownItems.bulkPut([
          { id: "i0", rundown_id: "r", title: "x", sort_order: 0, version: 1 },
          { id: "i1", rundown_id: "r", title: "y", sort_order: 1, version: 1, deleted_at: 3 },
          { id: "j0", rundown_id: "q", title: "z", sort_order: 0, version: 1 },
        ]);
      },
      run: () => store().addRundownItem("r", "入场", { owner: "司仪", version: 1 }),
      expected: { rundown_id: "r", title: "入场", sort_order: 2, owner: "司仪", version: 1 },
    },
  ];

  it.each(cases)("$name", async ({ type, table, before, run, expected }) => {
    if (before) await before();
    await store().reload();
    const known = new Set((await localdb.table(table).toArray()).map((r) => r.id));
    await run();
    const rows = (await localdb.table(table).toArray()).filter((r) => !known.has(r.id));
    expect(rows).toHaveLength(1);
    const row = rows[0];
    expect(row).toMatchObject({ version: 1, ...expected });
    if (type !== "rundown_item") {
      expect(row.created_at).toBe(row.updated_at);
      expect(row.deleted_at).toBeNull();
    } else {
      expect(row).not.toHaveProperty("updated_at");
    }
    const ops = await queued();
    expect(ops).toHaveLength(1);
    expect(ops[0]).toMatchObject({ entity_type: type, entity_id: row.id, op_type: "create" });
    expect(ops[0].base_version).toBeNull();
    expect(ops[0].payload).toEqual(row);
  });

  it("an event keeps today's local date and the fee only when given", async () => {
    // Just before local midnight: the date is the local one, not the UTC one.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 11, 31, 23, 59, 59));
    try {
      await store().createEvent({});
      await store().createEvent({ title: "张李婚礼", event_date: "2027-05-01", fee_amount: 0 });
    } finally {
      vi.useRealTimers();
    }
    const events = await localdb.events.toArray();
    const plain = events.find((e) => e.title === "新建档期")!;
    const given = events.find((e) => e.title === "张李婚礼")!;
    expect(given.event_date).toBe("2027-05-01");
    expect(given.fee_amount).toBe(0);
    expect(plain.event_date).toBe("2026-12-31");
    expect(plain).not.toHaveProperty("fee_amount");
  });

  it("createScript resolves with the new id and pushes quietly", async () => {
    const id = await store().createScript({ title: "开场" });
    expect(store().scripts.map((s) => s.id)).toEqual([id]);
    await vi.waitFor(() => expect(store().lastSyncAt).not.toBeNull());
    expect(fake.flush).toHaveBeenCalledTimes(1);
  });
});

describe("notices of creating and deleting", () => {
  type Table = "playlists" | "events" | "clients" | "scripts" | "rundowns";
  const cases: {
    name: string;
    table: Table;
    type: string;
    seed?: () => Promise<string>;
    run: (id: string) => Promise<unknown>;
    notice: string | null;
  }[] = [
    {
      name: "createPlaylist",
      table: "playlists",
      type: "playlist",
      run: () => store().createPlaylist("婚礼进场"),
      notice: "歌单「婚礼进场」已创建",
    },
    {
      name: "createEvent",
      table: "events",
      type: "event",
      run: () => store().createEvent({ title: "张李婚礼" }),
      notice: "档期已创建",
    },
    {
      name: "createClient",
      table: "clients",
      type: "client",
      run: () => store().createClient({ name: "王女士" }),
      notice: "客户已添加",
    },
    {
      name: "createScript",
      table: "scripts",
      type: "script",
      run: () => store().createScript({ title: "开场" }),
      notice: null,
    },
    {
      name: "deletePlaylist",
      table: "playlists",
      type: "playlist",
      seed: () => seedPlaylist("p", 0).then(() => "p"),
      run: (id) => store().deletePlaylist(id),
      notice: "歌单已删除",
    },
    {
      name: "deleteClient",
      table: "clients",
      type: "client",
      seed: async () => {
        await store().createClient({ name: "王女士" });
        return store().clients[0].id;
      },
      run: (id) => store().deleteClient(id),
      notice: "客户已删除",
    },
    {
      name: "deleteEvent",
      table: "events",
      type: "event",
      seed: async () => {
        await store().createEvent({ title: "张李婚礼" });
        return store().events[0].id;
      },
      run: (id) => store().deleteEvent(id),
      notice: null,
    },
    {
      name: "deleteScript",
      table: "scripts",
      type: "script",
      seed: () => store().createScript({ title: "开场" }),
      run: (id) => store().deleteScript(id),
      notice: null,
    },
    {
      name: "deleteRundown",
      table: "rundowns",
      type: "rundown",
      seed: async () => {
        await store().createRundown("流程", null);
        return store().rundowns[0].id;
      },
      run: (id) => store().deleteRundown(id),
      notice: "流程单已删除",
    },
  ];

  it.each(cases)("$name", async ({ table, type, seed, run, notice }) => {
    const seededId = seed ? await seed() : null;
    await store().reload();
    await localdb.opQueue.clear();
    useAppStore.setState({ toast: null });
    await run(seededId ?? "");
    expect(store().toast).toEqual(notice ? { text: notice, kind: "ok" } : null);
    const ops = await queued();
    expect(ops).toHaveLength(1);
    if (seededId) {
      // Deleting removes the row for good and queues its purge.
      expect(await localdb.table(table).get(seededId)).toBeUndefined();
      expect(ops[0]).toMatchObject({
        op_type: "purge",
        entity_type: type,
        entity_id: seededId,
        payload: null,
      });
    } else {
      const [row] = await localdb.table(table).toArray();
      expect(row.deleted_at).toBeNull();
      expect(ops[0]).toMatchObject({ op_type: "create", entity_type: type, entity_id: row.id });
    }
  });

  it("deleting a client that is not there says nothing and queues nothing", async () => {
    await store().deleteClient("missing");
    expect(store().toast).toBeNull();
    expect(await queued()).toEqual([]);
  });
});

describe("the live lock", () => {
  const CHANGE = "歌单已锁定，无法修改";
  const DELETE = "歌单已锁定，无法删除";
  const refused: { name: string; run: () => Promise<unknown>; notice: string | null }[] = [
    {
      name: "rename the active playlist",
      run: () => store().renamePlaylist("show", "x"),
      notice: CHANGE,
    },
    {
      name: "rename another playlist",
      run: () => store().renamePlaylist("other", "x"),
      notice: CHANGE,
    },
    {
      name: "update a playlist",
      run: () => store().updatePlaylist("show", { loop_mode: "list_loop" }),
      notice: CHANGE,
    },
    { name: "delete a playlist", run: () => store().deletePlaylist("other"), notice: DELETE },
    {
      name: "change a song",
      run: () => store().updateSong("show-0", { title: "x" }),
      notice: CHANGE,
    },
    {
      name: "change another playlist's song",
      run: () => store().updateSong("other-0", { gain_db: 3 }),
      notice: CHANGE,
    },
    { name: "delete a song", run: () => store().deleteSong("show-1"), notice: DELETE },
    { name: "move a song", run: () => store().moveSong("show-0", 1), notice: null },
    {
      name: "reorder songs",
      run: () => store().reorderSongs("show", ["show-2", "show-1", "show-0"]),
      notice: null,
    },
  ];

  it.each(refused)("refuses to $name", async ({ run, notice }) => {
    await lockedShow();
    const before = await Promise.all([localdb.playlists.toArray(), localdb.songs.toArray()]);
    await run();
    expect(store().toast).toEqual(notice ? { text: notice, kind: "warn" } : null);
    expect(await queued()).toEqual([]);
    expect(await Promise.all([localdb.playlists.toArray(), localdb.songs.toArray()])).toEqual(
      before,
    );
  });

  it.each([
    {
      name: "a patch that unlocks",
      patch: { locked: 0, name: "x" },
      expected: { locked: 0, name: "x" },
    },
    { name: "a card-mode patch", patch: { p1_mode: 1 }, expected: { p1_mode: 1, locked: 1 } },
  ])("lets $name through", async ({ patch, expected }) => {
    await lockedShow();
    await store().updatePlaylist("show", patch);
    expect(await localdb.playlists.get("show")).toMatchObject({ ...expected, version: 2 });
    expect(store().toast).toBeNull();
  });

  it("toggles the lock and the card mode while locked", async () => {
    await lockedShow();
    await store().toggleCardMode();
    expect(store().cardMode).toBe(true);
    store().toggleLock();
    expect(store().locked).toBe(false);
    expect(store().toast).toEqual({ text: "歌单已解锁", kind: "warn" });
    await vi.waitFor(async () => expect((await localdb.playlists.get("show"))!.locked).toBe(0));
    expect(await localdb.playlists.get("show")).toMatchObject({ p1_mode: 1, version: 3 });
    store().toggleLock();
    expect(store().toast).toEqual({ text: "歌单已锁定，现场防误触已开启", kind: "ok" });
    await vi.waitFor(async () => expect((await localdb.playlists.get("show"))!.locked).toBe(1));
  });

  it("tells of a lock change that could not be saved and keeps the lock", async () => {
    await lockedShow();
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    const failWrite = () => {
      throw new Error("disk full");
    };
    localdb.playlists.hook("updating", failWrite);
    try {
      store().toggleLock();
      expect(store().locked).toBe(false);
      await vi.waitFor(() =>
        expect(store().toast).toEqual({ text: "歌单锁定状态保存失败：disk full", kind: "err" }),
      );
      // The failed write is over once a later read is answered; a rejection nobody took is
      // reported at the end of the turn it was left in.
      await localdb.playlists.toArray();
      await new Promise((r) => setImmediate(r));
      expect(unhandled).not.toHaveBeenCalled();
      expect(store().locked).toBe(false);
    } finally {
      localdb.playlists.hook("updating").unsubscribe(failWrite);
      process.off("unhandledRejection", unhandled);
    }
  });

  it("leaves records other than playlists and songs open", async () => {
    await lockedShow();
    await store().createEvent({ title: "婚礼" });
    expect(await localdb.events.count()).toBe(1);
  });
});

describe("moving and reordering songs", () => {
  it.each([
    { name: "first song up", id: "p-0", delta: -1 },
    { name: "last song down", id: "p-3", delta: 1 },
    { name: "a deleted song", id: "gone", delta: 1 },
  ])("$name changes nothing", async ({ id, delta }) => {
    await seedPlaylist("p", 4);
    await localdb.songs.put(song("gone", "p", 9, { deleted_at: 2 }));
    await store().reload();
    await store().moveSong(id, delta);
    expect(await queued()).toEqual([]);
    expect((await localdb.songs.toArray()).every((s) => s.version === 1)).toBe(true);
  });

  it("swaps a song with its neighbour in one time", async () => {
    await seedPlaylist("p", 3);
    await store().reload();
    await store().moveSong("p-1", 1);
    expect(store().songs.map((s) => s.id)).toEqual(["p-0", "p-2", "p-1"]);
    const ops = await queued();
    expect(ops.map((o) => [o.entity_id, o.payload?.sort_order, o.base_version])).toEqual([
      ["p-1", 2, 1],
      ["p-2", 1, 1],
    ]);
    expect(ops[0].payload?.updated_at).toBe(ops[1].payload?.updated_at);
  });

  it("ignores a second move while the first is being written", async () => {
    await seedPlaylist("p", 3);
    await store().reload();
    await Promise.all([store().moveSong("p-0", 1), store().moveSong("p-0", 1)]);
    expect(store().songs.map((s) => s.id)).toEqual(["p-1", "p-0", "p-2"]);
    expect(await queued()).toHaveLength(2);
  });

  it("reorderSongs in the present order writes nothing", async () => {
    await seedPlaylist("p", 3);
    await store().reload();
    await store().reorderSongs("p", ["p-0", "p-1", "p-2"]);
    expect(await queued()).toEqual([]);
  });

  it("reorderSongs writes only the songs that move and skips strangers", async () => {
    await seedPlaylist("p", 3);
    await seedPlaylist("q", 1);
    await store().reload();
    await store().reorderSongs("p", ["p-2", "q-0", "p-0", "nobody"]);
    const ops = await queued();
    expect(ops.map((o) => [o.entity_id, o.payload?.sort_order])).toEqual([
      ["p-2", 0],
      ["p-0", 2],
    ]);
    expect((await localdb.songs.get("p-1"))!.sort_order).toBe(1);
    expect((await localdb.songs.get("q-0"))!.sort_order).toBe(0);
  });
});

describe("scripts", () => {
  it.each([
    ["a b\u3000c", 3],
    ["", 0],
    ["\t 各位\n来宾\u3000\u00a0", 4],
    ["🎵乐", 3],
  ])("word count of %j is %i", (content, count) => {
    expect(wordCount(content)).toBe(count);
  });

  it("updateScript queues the recomputed count with the content", async () => {
    const id = await store().createScript({ content: "旧" });
    await localdb.opQueue.clear();
    fake.flush.mockClear();
    await store().updateScript(id, { content: "a b\u3000c" });
    expect(await localdb.scripts.get(id)).toMatchObject({ word_count: 3, version: 2 });
    const [op] = await queued();
    expect(op).toMatchObject({ op_type: "update", base_version: 1 });
    expect(op.payload).toMatchObject({ content: "a b\u3000c", word_count: 3 });
    await vi.waitFor(() => expect(fake.flush).toHaveBeenCalledTimes(1));
  });

  it("updateScript of a missing script does nothing", async () => {
    await store().updateScript("missing", { content: "x" });
    expect(await queued()).toEqual([]);
    expect(fake.flush).not.toHaveBeenCalled();
  });
});

describe("deleting playlists and songs", () => {
  async function seedShow() {
    await seedPlaylist("a", 2);
    await seedPlaylist("b", 1, { sort_order: 1 });
    await localdb.songs.put(song("a-old", "a", 5, { deleted_at: 4 }));
    await localdb.localBlobs.put({
      id: "a-0",
      blob: new Blob(["x"]),
      name: "a.mp3",
      mime: "audio/mpeg",
      size: 1,
      created_at: 1,
    });
    await store().reload();
  }

  it("removes the playlist, all its songs and their audio, and moves on", async () => {
    await seedShow();
    useAppStore.setState({ currentSongId: "a-1", playing: true });
    await store().deletePlaylist("a");
    expect(await localdb.songs.toArray()).toEqual([expect.objectContaining({ id: "b-0" })]);
    expect(await localdb.localBlobs.count()).toBe(0);
    const ops = await queued();
    expect(ops.map((o) => [o.op_type, o.entity_type, o.entity_id]).sort()).toEqual(
      [
        ["purge", "playlist", "a"],
        ["purge", "song", "a-0"],
        ["purge", "song", "a-1"],
        ["purge", "song", "a-old"],
      ].sort(),
    );
    expect(store()).toMatchObject({ activePlaylistId: "b", currentSongId: null, playing: false });
    expect(fake.engine.stop).toHaveBeenCalled();
    expect(store().toast).toEqual({ text: "歌单已删除", kind: "ok" });
  });

  it("keeps a song of another playlist playing", async () => {
    await seedShow();
    useAppStore.setState({ currentSongId: "b-0", playing: true });
    await store().deletePlaylist("a");
    expect(store()).toMatchObject({ currentSongId: "b-0", playing: true });
    expect(fake.engine.stop).not.toHaveBeenCalled();
  });

  it("leaves everything in place when a step of the deletion fails", async () => {
    await seedShow();
    const blobs = vi.spyOn(localdb.localBlobs, "delete").mockRejectedValueOnce(new Error("disk"));
    await expect(store().deletePlaylist("a")).rejects.toThrow("disk");
    blobs.mockRestore();
    expect(await localdb.songs.count()).toBe(4);
    expect(await localdb.playlists.count()).toBe(2);
    expect(await localdb.localBlobs.count()).toBe(1);
    expect(await queued()).toEqual([]);
  });

  it("deleteSong removes the current song's row and audio and empties the player", async () => {
    await seedShow();
    useAppStore.setState({ currentSongId: "a-0", playing: true });
    await store().deleteSong("a-0");
    expect(await localdb.songs.get("a-0")).toBeUndefined();
    expect(await localdb.localBlobs.get("a-0")).toBeUndefined();
    expect((await queued()).map((o) => o.op_type)).toEqual(["purge"]);
    expect(store()).toMatchObject({ currentSongId: null, playing: false, toast: null });
  });
});

describe("run-downs", () => {
  it("a template makes the run-down first, then its items without empty details", async () => {
    await store().applyRundownTemplate("标准流程", [
      { title: "开场", duration_min: 5, owner: "司仪", notes: "" },
      { title: "入场", duration_min: 0, owner: "", notes: "慢" },
      { title: "致辞" },
    ]);
    const ops = await queued();
    expect(ops.map((o) => [o.op_type, o.entity_type])).toEqual([
      ["create", "rundown"],
      ["create", "rundown_item"],
      ["create", "rundown_item"],
      ["create", "rundown_item"],
    ]);
    expect(ops[0].payload).toMatchObject({ name: "标准流程", event_id: null, is_template: 0 });
    expect(ops.slice(1).map((o) => o.payload)).toEqual([
      {
        id: expect.any(String),
        rundown_id: ops[0].entity_id,
        title: "开场",
        sort_order: 0,
        version: 1,
        duration_min: 5,
        owner: "司仪",
      },
      {
        id: expect.any(String),
        rundown_id: ops[0].entity_id,
        title: "入场",
        sort_order: 1,
        version: 1,
        notes: "慢",
      },
      {
        id: expect.any(String),
        rundown_id: ops[0].entity_id,
        title: "致辞",
        sort_order: 2,
        version: 1,
      },
    ]);
    expect(store().rundownItems).toHaveLength(3);
  });

  it("deleting a linked run-down purges its items and unlinks the event", async () => {
    await store().createRundown("流程", "e1");
    const rundownId = store().rundowns[0].id;
    await store().addRundownItem(rundownId, "开场");
    await store().createEvent({ title: "婚礼", linked_rundown_id: rundownId });
    const eventId = store().events[0].id;
    useAppStore.setState({ activeRundownId: rundownId });
    await localdb.opQueue.clear();
    await store().deleteRundown(rundownId);
    const ops = await queued();
    expect(ops.map((o) => [o.op_type, o.entity_type])).toEqual([
      ["purge", "rundown_item"],
      ["purge", "rundown"],
      ["update", "event"],
    ]);
    expect(ops[2]).toMatchObject({ entity_id: eventId, base_version: 1 });
    expect(ops[2].payload).toMatchObject({ linked_rundown_id: null });
    expect(await localdb.events.get(eventId)).toMatchObject({
      linked_rundown_id: null,
      version: 2,
    });
    expect(store()).toMatchObject({ activeRundownId: null, rundownItems: [] });
    expect(store().toast).toEqual({ text: "流程单已删除", kind: "ok" });
  });

  it("a new item comes after the last one, also after a delete left a gap", async () => {
    await store().createRundown("流程", null);
    const rundownId = store().rundowns[0].id;
    for (const title of ["一", "二", "三"]) await store().addRundownItem(rundownId, title);
    await store().deleteRundownItem(store().rundownItems.find((i) => i.title === "一")!.id);
    await store().addRundownItem(rundownId, "四");
    const items = await localdb.rundownItems.toArray();
    expect(Object.fromEntries(items.map((i) => [i.title, i.sort_order]))).toEqual({
      二: 1,
      三: 2,
      四: 3,
    });
  });

  it("moveRundownItem swaps two items, each with its own version", async () => {
    await store().createRundown("流程", null);
    const rundownId = store().rundowns[0].id;
    await store().addRundownItem(rundownId, "一");
    await store().addRundownItem(rundownId, "二");
    const [first] = store().rundownItems.filter((i) => i.title === "一");
    await store().moveRundownItem(first.id, 1);
    const items = await localdb.rundownItems.toArray();
    expect(Object.fromEntries(items.map((i) => [i.title, [i.sort_order, i.version]]))).toEqual({
      一: [1, 2],
      二: [0, 2],
    });
    await store().moveRundownItem(first.id, 1);
    expect((await localdb.rundownItems.get(first.id))!.version).toBe(2);
  });
});

describe("updateSetting", () => {
  it("the first call makes the row and queues it whole as an update without a base", async () => {
    await store().updateSetting({ skin: "rose" });
    const row = store().setting!;
    expect(row).toEqual({
      id: expect.any(String),
      theme: "light",
      skin: "rose",
      version: 1,
      updated_at: expect.any(Number),
    });
    expect(await localdb.settings.get(row.id)).toEqual(row);
    const [op] = await queued();
    expect(op).toMatchObject({
      entity_type: "setting",
      entity_id: row.id,
      op_type: "update",
      base_version: null,
      payload: row,
    });
  });

  it("a later call lays the patch over the store's row", async () => {
    await store().updateSetting({ skin: "rose" });
    const first: Setting = store().setting!;
    await store().updateSetting({ theme: "dark" });
    expect(store().setting).toMatchObject({
      id: first.id,
      skin: "rose",
      theme: "dark",
      version: 2,
    });
    expect((await queued())[1]).toMatchObject({ base_version: 1, op_type: "update" });
    expect(store().pendingOps).toBe(2);
  });

  it("calls in quick succession each build on the one before", async () => {
    await Promise.all(
      ["1", "15", "150", "1500"].map((typed) =>
        store().updateSetting({
          playback_defaults: { fade_in_ms: Number(typed) },
        } as Partial<Setting>),
      ),
    );
    const rows = await localdb.settings.toArray();
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ version: 4, playback_defaults: { fade_in_ms: 1500 } });
    expect(store().setting).toEqual(rows[0]);
    expect((await queued()).map((o) => o.base_version)).toEqual([null, 1, 2, 3]);
  });

  it("builds on the stored row when a sync changed it after the store read it", async () => {
    await store().updateSetting({ skin: "rose" });
    const row = store().setting!;
    await localdb.settings.put({ ...row, theme: "dark", version: 5 });
    await store().updateSetting({ skin: "mint" });
    expect(store().setting).toMatchObject({ theme: "dark", skin: "mint", version: 6 });
    expect((await queued())[1]).toMatchObject({ base_version: 5 });
  });
});
