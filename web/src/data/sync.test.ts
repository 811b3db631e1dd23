import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fail, installFakeFetch, ok, type FakeCall, type FakeReply } from "../test/fakeFetch";
import { createRecord, deleteRecord, updateRecord } from "./changes";
import { resolveConflict } from "./conflicts";
import { clearLocalDb, localdb } from "./localdb";
import { enqueue, getCursor, queuedOps, setCursor } from "./queue";
import { heldRecords } from "./pushBatches";
import { applyRemoteOp, flush, loadSnapshot, pull, requeueAll, syncAll } from "./sync";

const CONFLICT_SUFFIX = "（冲突副本 · 待处理）";

type Route = (call: FakeCall) => FakeReply | Promise<FakeReply>;

/** Answers sync endpoints by path; any other request fails the test. */
function cloud(routes: Record<string, Route>): FakeCall[] {
  return installFakeFetch((call) => {
    const path = new URL(call.url).pathname.replace(/^\/v1/, "");
    const route = routes[path];
    if (!route) throw new Error("unexpected request " + call.url);
    return route(call);
  });
}

const script = (over: Record<string, unknown> = {}) => ({
  id: "s1",
  title: "开场白",
  content: "各位来宾",
  category_id: null,
  tags: [],
  is_favorite: 0,
  word_count: 4,
  version: 1,
  created_at: 100,
  updated_at: 100,
  deleted_at: null,
  ...over,
});

/** Accepts every pushed op. */
const acceptAll: Route = (call) =>
  ok({
    applied: (call.body as { ops: { op_id: string }[] }).ops.map((o) => o.op_id),
    conflicts: [],
  });

beforeEach(async () => {
  localStorage.clear();
  await clearLocalDb();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("flush", () => {
  it("sends nothing for an empty queue", async () => {
    const calls = cloud({});
    expect(await flush()).toEqual({ applied: 0, conflicts: 0 });
    expect(calls).toHaveLength(0);
  });

  it("pushes every row in queue order in wire form with the cursor", async () => {
    await setCursor(77);
    await createRecord("script", script());
    await updateRecord("script", "s1", { title: "新" });
    await enqueue({
      entity_type: "song",
      entity_id: "g1",
      op_type: "purge",
      payload: null,
      base_version: null,
    });
    const rows = await queuedOps();
    const calls = cloud({ "/sync/push": acceptAll });

    expect(await flush()).toEqual({ applied: 3, conflicts: 0 });
    expect(calls[0].body).toEqual({
      cursor: 77,
      ops: rows.map((r) => ({
        op_id: r.op_id,
        entity_type: r.entity_type,
        entity_id: r.entity_id,
        op_type: r.op_type,
        payload: r.payload,
        base_version: r.base_version,
      })),
    });
    expect(await localdb.opQueue.count()).toBe(0);
  });

  it("a reply without conflicts keeps unanswered rows queued, untouched", async () => {
    const a = await enqueue({
      entity_type: "song",
      entity_id: "a",
      op_type: "purge",
      payload: null,
      base_version: null,
    });
    const b = await enqueue({
      entity_type: "song",
      entity_id: "b",
      op_type: "purge",
      payload: null,
      base_version: null,
    });
    cloud({ "/sync/push": () => ok({ applied: [a.op_id] }) });
    expect(await flush()).toEqual({ applied: 1, conflicts: 0 });
    expect(await queuedOps()).toEqual([b]);
  });

  it("a failed push rejects and keeps the queue", async () => {
    await createRecord("script", script());
    const before = await queuedOps();
    cloud({ "/sync/push": () => fail(503, 50300, "服务繁忙") });
    await expect(flush()).rejects.toMatchObject({ message: "服务繁忙" });
    expect(await queuedOps()).toEqual(before);
  });

  it("a push asked for while one runs returns zero counts without a second request", async () => {
    await createRecord("script", script());
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const calls = cloud({ "/sync/push": async (call) => (await gate, acceptAll(call)) });
    const first = flush();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect(await flush()).toEqual({ applied: 0, conflicts: 0 });
    release();
    expect(await first).toEqual({ applied: 1, conflicts: 0 });
    expect(calls).toHaveLength(1);
  });

  it("an applied update of a record edited again keeps the newer local values", async () => {
    await localdb.scripts.put(script());
    vi.spyOn(Date, "now").mockReturnValue(1000);
    await updateRecord("script", "s1", { title: "第一版" });
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const calls = cloud({ "/sync/push": async (call) => (await gate, acceptAll(call)) });
    const pushing = flush();
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    vi.spyOn(Date, "now").mockReturnValue(2000);
    await updateRecord("script", "s1", { title: "第二版" });
    release();
    await pushing;
    expect(await localdb.scripts.get("s1")).toMatchObject({ title: "第二版", version: 3 });
    expect((await queuedOps()).map((o) => o.payload)).toEqual([
      { title: "第二版", updated_at: 2000 },
    ]);
  });

  it("an applied update restores pushed fields a concurrent pull overwrote with an older copy", async () => {
    await localdb.scripts.put(script());
    await updateRecord("script", "s1", { title: "本机" });
    cloud({
      "/sync/push": async (call) => {
        await applyRemoteOp(
          "script",
          "s1",
          "update",
          script({ title: "旧云端", updated_at: 50 }),
          1,
        );
        return acceptAll(call);
      },
    });
    await flush();
    expect(await localdb.scripts.get("s1")).toMatchObject({ title: "本机" });
  });

  it("an applied create of a run-down item renamed since keeps the new name and version", async () => {
    const item = { id: "i1", rundown_id: "r1", title: "开场", sort_order: 0, version: 1 };
    await createRecord("rundown_item", item);
    await updateRecord("rundown_item", "i1", { title: "改名" });
    const rows = await queuedOps();
    // Only the create reaches the cloud in this push; the rename waits.
    cloud({ "/sync/push": () => ok({ applied: [rows[0].op_id], conflicts: [] }) });
    expect(await flush()).toEqual({ applied: 1, conflicts: 0 });
    expect(await localdb.rundownItems.get("i1")).toEqual({ ...item, title: "改名", version: 2 });
    expect((await queuedOps()).map((r) => r.base_version)).toEqual([1]);
  });

  it("a write-back never lowers the version a pull gave the record meanwhile", async () => {
    await createRecord("script", script());
    const [row] = await queuedOps();
    cloud({
      "/sync/push": async () => {
        await localdb.scripts.put(script({ version: 4, title: "云端" }));
        return ok({ applied: [row.op_id], conflicts: [] });
      },
    });
    await flush();
    expect((await localdb.scripts.get("s1"))?.version).toBe(4);
  });

  it("a song created and purged before the push does not come back", async () => {
    await createRecord("song", { id: "g1", title: "入场曲", version: 1, updated_at: 1 });
    await localdb.songs.delete("g1");
    await enqueue({
      entity_type: "song",
      entity_id: "g1",
      op_type: "purge",
      payload: null,
      base_version: null,
    });
    cloud({ "/sync/push": acceptAll });
    expect(await flush()).toEqual({ applied: 2, conflicts: 0 });
    expect(await localdb.songs.get("g1")).toBeUndefined();
  });
});

describe("conflicts", () => {
  async function pushWithConflict(
    entity_type: string,
    entity_id: string,
    server?: Record<string, unknown>,
    reason?: string,
  ) {
    const op = await enqueue({
      entity_type,
      entity_id,
      op_type: "update",
      payload: { x: 1 },
      base_version: 1,
    });
    cloud({
      "/sync/push": () =>
        ok({
          applied: [],
          conflicts: [{ op_id: op.op_id, entity_type, entity_id, server, reason }],
        }),
    });
    return flush();
  }

  it("the cloud's script wins and the local one survives as a marked copy", async () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_123);
    await localdb.scripts.put(
      script({ title: "T", content: "本机稿", version: 2, note: "local only" }),
    );
    const server = script({ title: "云端题", content: "云端稿", version: 3 });

    expect(await pushWithConflict("script", "s1", server)).toEqual({ applied: 0, conflicts: 1 });
    // Whole: a field only the local one had would leave this device unlike every other.
    expect(await localdb.scripts.get("s1")).toEqual(server);
    expect(await localdb.scripts.get("s1__conflict_1700000000123")).toEqual(
      script({
        id: "s1__conflict_1700000000123",
        title: "T" + CONFLICT_SUFFIX,
        content: "本机稿",
        version: 2,
        note: "local only",
        conflict: 1,
      }),
    );
    expect(await localdb.opQueue.count()).toBe(0);
  });

  it.each([
    { reason: "invalid", stays: true },
    { reason: "purged", stays: false },
    // A retried stale edit of a record purged since comes back without a record.
    { reason: "stale", stays: false },
  ])("without a server record ($reason) a copy is added", async ({ reason, stays }) => {
    vi.spyOn(Date, "now").mockReturnValue(42);
    const local = script({ title: "T" });
    await localdb.scripts.put(local);
    await pushWithConflict("script", "s1", undefined, reason);
    // A record purged elsewhere lives on only in the copy, so a later edit copies nothing twice.
    expect(await localdb.scripts.toArray()).toEqual([
      ...(stays ? [local] : []),
      { ...local, id: "s1__conflict_42", title: "T" + CONFLICT_SUFFIX, conflict: 1 },
    ]);
  });

  it.each([
    {
      case: "titled record",
      table: "events",
      type: "event",
      local: { id: "e1", title: "婚礼", name: "n" },
      copy: { title: "婚礼" + CONFLICT_SUFFIX, name: "n" },
    },
    {
      case: "named record",
      table: "playlists",
      type: "playlist",
      local: { id: "e1", name: "暖场" },
      copy: { name: "暖场" + CONFLICT_SUFFIX },
    },
    {
      case: "title not a text",
      table: "rundownItems",
      type: "rundown_item",
      local: { id: "e1", title: 5, name: "n" },
      copy: { title: 5, name: "n" + CONFLICT_SUFFIX },
    },
    {
      case: "neither",
      table: "settings",
      type: "setting",
      local: { id: "e1", theme: "dark" },
      copy: { theme: "dark" },
    },
  ])("copy label: $case", async ({ table, type, local, copy }) => {
    vi.spyOn(Date, "now").mockReturnValue(9);
    await localdb.table(table).put(local);
    await pushWithConflict(type, "e1", undefined);
    expect(await localdb.table(table).get("e1__conflict_9")).toEqual({
      ...local,
      ...copy,
      id: "e1__conflict_9",
      conflict: 1,
    });
  });

  it("a conflict without a local record stores the server's and makes no copy", async () => {
    await pushWithConflict("client", "c1", { id: "c1", name: "王先生", version: 4 });
    expect(await localdb.clients.toArray()).toEqual([{ id: "c1", name: "王先生", version: 4 }]);
  });

  it("a conflict of an unknown type only leaves the queue", async () => {
    expect(await pushWithConflict("gadget", "g1", { id: "g1" })).toEqual({
      applied: 0,
      conflicts: 1,
    });
    expect(await localdb.opQueue.count()).toBe(0);
  });

  it("a conflict of several queued edits makes one copy of the host's record, later edits in it", async () => {
    vi.spyOn(Date, "now").mockReturnValue(500);
    await localdb.scripts.put(script({ title: "我的版本", content: "x", version: 4 }));
    const edit = (payload: Record<string, unknown>, base: number) =>
      enqueue({
        entity_type: "script",
        entity_id: "s1",
        op_type: "update",
        payload,
        base_version: base,
      });
    const ops = [await edit({ title: "我的" }, 1), await edit({ title: "我的版本" }, 2)];
    // Typed after the push was read: not in the reply, but its change is in the record.
    await edit({ content: "x" }, 3);
    const server = script({ title: "云端", version: 5 });
    cloud({
      "/sync/push": () =>
        ok({
          applied: [],
          conflicts: ops.map((o) => ({
            op_id: o.op_id,
            entity_type: "script",
            entity_id: "s1",
            server,
            reason: "stale",
          })),
        }),
    });
    expect(await flush()).toEqual({ applied: 0, conflicts: 1 });
    const copies = (await localdb.scripts.toArray()).filter((s) => s.conflict === 1);
    expect(copies).toEqual([
      {
        ...script({ title: "我的版本" + CONFLICT_SUFFIX, content: "x", version: 4 }),
        id: "s1__conflict_500",
        conflict: 1,
      },
    ]);
    expect(await localdb.scripts.get("s1")).toEqual(server);
    expect(await localdb.opQueue.count()).toBe(0);
    // A later conflict adds a copy only for what no copy holds yet; ids never repeat.
    const mine = script({ title: "我的版本", content: "x", version: 4 });
    expect(await resolveConflict("script", "s1", mine, server)).toBeNull();
    expect(await resolveConflict("script", "s1", script({ title: "再改" }), server)).toBe(
      "s1__conflict_500_2",
    );
    expect(await resolveConflict("script", "s1", script({ title: "云端" }), server)).toBeNull();
  });
});

describe("records the cloud does not take", () => {
  type Pushed = { op_id: string; op_type: string; payload: unknown; base_version: unknown };
  const pushedOps = (call: FakeCall) => (call.body as { ops: Pushed[] }).ops;

  it("sends the whole record when the cloud never held the id, in the same push", async () => {
    // A restored row or a conflict copy: edited here, never sent.
    const copy = script({ id: "s1__conflict_5", title: "副本", conflict: 1, version: 3 });
    await localdb.scripts.put(copy);
    await updateRecord("script", copy.id, { content: "和好后的稿" });
    const calls = cloud({
      "/sync/push": (call) => {
        const [op] = pushedOps(call);
        if (op.op_type === "create") return acceptAll(call);
        const reply = { op_id: op.op_id, entity_type: "script", entity_id: copy.id };
        return ok({ applied: [], conflicts: [{ ...reply, reason: "unknown" }] });
      },
    });
    expect(await flush()).toEqual({ applied: 1, conflicts: 0 });
    const second = pushedOps(calls[1]);
    expect(second).toHaveLength(1);
    expect(second[0]).toMatchObject({
      op_type: "create",
      base_version: null,
      payload: { ...copy, content: "和好后的稿", version: 4, updated_at: expect.any(Number) },
    });
    // No copy of the copy; the record stays as the host left it.
    expect(await localdb.scripts.count()).toBe(1);
    expect(await localdb.opQueue.count()).toBe(0);
  });

  it("keeps a record the cloud refuses for its size queued and on this device, with no copy", async () => {
    await createRecord("script", script({ id: "long1", title: "长稿" }));
    await updateRecord("script", "long1", { content: "更长" });
    cloud({
      "/sync/push": (call) =>
        ok({
          applied: [],
          conflicts: pushedOps(call).map((op) => ({
            op_id: op.op_id,
            entity_type: "script",
            entity_id: "long1",
            reason: "too_large",
          })),
        }),
    });
    expect(await flush()).toEqual({ applied: 0, conflicts: 0 });
    expect(heldRecords().map((r) => r.label)).toEqual(["长稿"]);
    expect(await localdb.scripts.toArray()).toEqual([
      {
        ...script({ id: "long1", title: "长稿", content: "更长", version: 2 }),
        updated_at: expect.any(Number),
      },
    ]);
    expect(await localdb.opQueue.count()).toBe(2);
  });
});

describe("pull", () => {
  it.each([
    {
      case: "create of a new id",
      before: null,
      op: ["create", { title: "新" }, 3],
      after: { id: "s1", title: "新", version: 3 },
    },
    {
      case: "create over an earlier record of the id, replacing it whole",
      before: script({ note: "from the first X" }),
      op: ["create", { title: "new" }, 1],
      after: { id: "s1", title: "new", version: 1 },
    },
    {
      case: "update older than the local record as nothing",
      before: script({ version: 5 }),
      op: ["update", { title: "旧" }, 4],
      after: script({ version: 5 }),
    },
    {
      case: "update merges and takes the version",
      before: script(),
      op: ["update", { title: "改" }, 6],
      after: script({ title: "改", version: 6 }),
    },
    {
      case: "non-finite version is not taken",
      before: script(),
      op: ["update", { title: "改" }, Number.NaN],
      after: script({ title: "改" }),
    },
    {
      case: "payload id does not move the record",
      before: null,
      op: ["update", { id: "other", title: "x" }, null],
      after: { id: "s1", title: "x" },
    },
    { case: "update without payload", before: script(), op: ["update", null, 9], after: script() },
    {
      case: "soft delete",
      before: script(),
      op: ["delete", null, 9],
      after: script({ deleted_at: 4242 }),
    },
    {
      case: "soft delete of a missing record",
      before: null,
      op: ["delete", null, 9],
      after: undefined,
    },
    { case: "purge", before: script(), op: ["purge", null, null], after: undefined },
    {
      case: "another op type with payload",
      before: script(),
      op: ["restore", { deleted_at: null }, 2],
      after: script({ version: 2 }),
    },
  ] as const)("applies $case", async ({ before, op, after }) => {
    vi.spyOn(Date, "now").mockReturnValue(4242);
    if (before) await localdb.scripts.put(before);
    const [type, payload, version] = op;
    await applyRemoteOp("script", "s1", type, payload as Record<string, unknown> | null, version);
    expect(await localdb.scripts.get("s1")).toEqual(after);
    expect(await localdb.scripts.count()).toBe(after ? 1 : 0);
  });

  it.each([
    { case: "a queued create keeps a pulled update out", queued: "create", pulled: "update" },
    { case: "a queued purge keeps a pulled update out", queued: "purge", pulled: "update" },
    { case: "queued edits leave a pulled update to the push", queued: "update", pulled: "update" },
  ] as const)("$case", async ({ queued, pulled }) => {
    const local = script({ title: "本机", version: 2 });
    if (queued !== "purge") await localdb.scripts.put(local);
    await enqueue({
      entity_type: "script",
      entity_id: "s1",
      op_type: queued,
      payload: queued === "purge" ? null : { title: "本机" },
      base_version: queued === "create" ? null : 1,
    });
    await applyRemoteOp("script", "s1", pulled, script({ title: "云端", version: 3 }), 3);
    expect(await localdb.scripts.toArray()).toEqual(queued === "purge" ? [] : [local]);
    expect(await localdb.opQueue.count()).toBe(1);
  });

  it.each([
    { case: "purge", copies: [] },
    { case: "create", copies: ["s1__conflict_88"] },
  ] as const)("a pulled re-creation settles a queued $case of the earlier record", async (c) => {
    vi.spyOn(Date, "now").mockReturnValue(88);
    if (c.case === "create") await createRecord("script", script({ title: "本机" }));
    else {
      await localdb.scripts.put(script({ title: "本机" }));
      await deleteRecord("script", "s1");
    }
    const theirs = script({ title: "云端新建", version: 1 });
    await applyRemoteOp("script", "s1", "create", theirs, 1);
    expect(await localdb.scripts.get("s1")).toEqual(theirs);
    const copies = (await localdb.scripts.toArray()).filter((r) => r.id !== "s1");
    expect(copies.map((r) => r.id)).toEqual(c.copies);
    // Nothing of the earlier record goes over the new one.
    expect(await localdb.opQueue.count()).toBe(0);
  });

  it.each([
    { case: "re-created", op: "create", after: [script({ title: "新的", version: 1 })] },
    { case: "purged", op: "purge", after: [] },
  ] as const)(
    "queued edits of a record $case elsewhere survive as a conflict copy",
    async ({ op, after }) => {
      vi.spyOn(Date, "now").mockReturnValue(77);
      await createRecord("script", script());
      await localdb.opQueue.clear();
      await updateRecord("script", "s1", { content: "改过的稿" });
      const edited = await localdb.scripts.get("s1");
      const payload = op === "create" ? script({ title: "新的", version: 1 }) : null;
      await applyRemoteOp("script", "s1", op, payload, op === "create" ? 1 : null);
      expect(await localdb.scripts.get("s1__conflict_77")).toEqual({
        ...edited,
        id: "s1__conflict_77",
        title: "开场白" + CONFLICT_SUFFIX,
        conflict: 1,
      });
      expect((await localdb.scripts.toArray()).filter((r) => r.id === "s1")).toEqual(after);
      expect(await localdb.opQueue.count()).toBe(0);
    },
  );

  it.each([
    { case: "no id", id: undefined },
    { case: "empty id", id: "" },
    { case: "numeric id", id: 7 },
  ])("skips a pulled op with $case and applies the rest of its page", async ({ id }) => {
    cloud({
      "/sync/pull": () =>
        ok({
          ops: [
            {
              entity_type: "client",
              entity_id: id,
              op_type: "create",
              payload: { name: "坏" },
              version: 1,
            },
            {
              entity_type: "client",
              entity_id: "c2",
              op_type: "create",
              payload: { name: "好" },
              version: 1,
            },
          ],
          next_cursor: 6,
          has_more: false,
        }),
    });
    expect(await pull()).toBe(2);
    expect(await localdb.clients.toArray()).toEqual([{ id: "c2", name: "好", version: 1 }]);
    expect(await getCursor()).toBe(6);
  });

  it("a page without a numeric next cursor is refused and changes nothing", async () => {
    await setCursor(4);
    cloud({
      "/sync/pull": () =>
        ok({
          ops: [
            {
              entity_type: "client",
              entity_id: "c1",
              op_type: "create",
              payload: { name: "a" },
              version: 1,
            },
          ],
          next_cursor: "x",
          has_more: false,
        }),
    });
    await expect(pull()).rejects.toThrow("invalid next_cursor");
    expect(await getCursor()).toBe(4);
    expect(await localdb.clients.count()).toBe(0);
  });

  it("ignores an op of an unknown type but counts it", async () => {
    cloud({
      "/sync/pull": () =>
        ok({
          ops: [
            {
              entity_type: "widget",
              entity_id: "w",
              op_type: "create",
              payload: { id: "w" },
              version: 1,
            },
          ],
          next_cursor: 5,
          has_more: false,
        }),
    });
    expect(await pull()).toBe(1);
    expect(await getCursor()).toBe(5);
  });

  function pagedCloud(total: number) {
    return cloud({
      "/sync/pull": (call) => {
        const url = new URL(call.url);
        const cursor = Number(url.searchParams.get("cursor"));
        const limit = Number(url.searchParams.get("limit"));
        const end = Math.min(total, cursor + limit);
        const ops = [];
        for (let seq = cursor + 1; seq <= end; seq++) {
          ops.push({
            entity_type: "client",
            entity_id: `c${seq}`,
            op_type: "create",
            payload: { name: `客户${seq}` },
            version: 1,
          });
        }
        return ok({ ops, next_cursor: end, has_more: end < total });
      },
    });
  }

  it(
    "pulls at most 20 pages of 200 and continues from the stored cursor",
    { timeout: 60_000 },
    async () => {
      const calls = pagedCloud(4500);
      expect(await pull()).toBe(4000);
      expect(calls).toHaveLength(20);
      expect(await getCursor()).toBe(4000);
      expect(await pull()).toBe(500);
      expect(await getCursor()).toBe(4500);
      expect(await localdb.clients.count()).toBe(4500);
    },
  );

  it("a failed page keeps the pages before it and their cursor", async () => {
    let page = 0;
    cloud({
      "/sync/pull": () =>
        ++page === 1
          ? ok({
              ops: [
                {
                  entity_type: "client",
                  entity_id: "c1",
                  op_type: "create",
                  payload: { name: "a" },
                  version: 1,
                },
              ],
              next_cursor: 10,
              has_more: true,
            })
          : fail(500, 50000, "服务器内部错误"),
    });
    await expect(pull()).rejects.toMatchObject({ message: "服务器内部错误" });
    expect(await getCursor()).toBe(10);
    expect(await localdb.clients.get("c1")).toMatchObject({ name: "a" });
  });
});

describe("snapshot, syncAll and requeue", () => {
  it("pushes first, then replaces records whole, removes what the cloud lacks and skips unknown types", async () => {
    // Purged elsewhere while this database did not follow the log.
    await localdb.scripts.put(script({ title: "别处已删", id: "purged-elsewhere" }));
    await localdb.scripts.put(script({ title: "副本", id: "s1__conflict_9", conflict: 1 }));
    await localdb.events.put({ id: "e-gone", title: "x", version: 1 } as never);
    await localdb.scripts.put(script({ extra: "stale field" }));
    await createRecord("playlist", { id: "p1", name: "暖场", version: 1 });
    const order: string[] = [];
    cloud({
      "/sync/push": (call) => (order.push("push"), acceptAll(call)),
      "/sync/snapshot": () => (
        order.push("snapshot"),
        ok({
          data: {
            script: [script({ title: "云端", version: 4 }), { title: "无 id" }],
            script_category: [{ id: "k1", name: "开场", sort_order: 0, version: 1 }],
            widget: [{ id: "w" }, { id: "v" }],
            event: [],
          },
          seq: 321,
        })
      ),
    });
    expect(await loadSnapshot()).toEqual({ script: 2, script_category: 1, widget: 2, event: 0 });
    expect(order).toEqual(["push", "snapshot"]);
    expect(await localdb.scripts.get("s1")).toEqual(script({ title: "云端", version: 4 }));
    expect((await localdb.scripts.toArray()).map((r) => r.id).sort()).toEqual([
      "s1",
      "s1__conflict_9",
    ]);
    expect(await localdb.events.count()).toBe(0);
    expect(await localdb.categories.count()).toBe(1);
    expect(await getCursor()).toBe(321);
    expect(await localdb.opQueue.count()).toBe(0);
  });

  it("loads the snapshot when the push fails, and rejects when the snapshot fails", async () => {
    await createRecord("playlist", { id: "p1", name: "暖场", version: 1 });
    cloud({
      "/sync/push": () => fail(500, 50000),
      "/sync/snapshot": () => ok({ data: { playlist: [] }, seq: 3 }),
    });
    expect(await loadSnapshot()).toEqual({ playlist: 0 });
    expect(await localdb.opQueue.count()).toBe(1);
    // A record whose change still waits to be sent is not the cloud's to remove.
    expect(await localdb.playlists.get("p1")).toBeDefined();

    cloud({
      "/sync/push": () => fail(500, 50000),
      "/sync/snapshot": () => fail(401, 401, "登录已过期"),
    });
    await expect(loadSnapshot()).rejects.toMatchObject({ status: 401 });
    expect(await getCursor()).toBe(3);
  });

  it("syncAll pushes then pulls, and a failed push skips the pull", async () => {
    await createRecord("playlist", { id: "p1", name: "暖场", version: 1 });
    const calls = cloud({
      "/sync/push": acceptAll,
      "/sync/pull": () =>
        ok({
          ops: [
            {
              entity_type: "event",
              entity_id: "e1",
              op_type: "create",
              payload: { title: "婚礼" },
              version: 1,
            },
          ],
          next_cursor: 8,
          has_more: false,
        }),
    });
    expect(await syncAll()).toEqual({ applied: 1, conflicts: 0, pulled: 1, skipped: 0 });
    expect(calls.map((c) => new URL(c.url).pathname)).toEqual(["/v1/sync/push", "/v1/sync/pull"]);

    await createRecord("playlist", { id: "p2", name: "晚宴", version: 1 });
    const failing = cloud({ "/sync/push": () => fail(502, 50200) });
    await expect(syncAll()).rejects.toMatchObject({ status: 502 });
    expect(failing).toHaveLength(1);
  });

  it("syncAll counts the pulled records whose fields do not fit and stores the rest", async () => {
    await localdb.playlists.put({ id: "p1", name: "暖场", version: 1 } as never);
    cloud({
      "/sync/push": acceptAll,
      "/sync/pull": () =>
        ok({
          ops: [
            {
              entity_type: "playlist",
              entity_id: "p1",
              op_type: "update",
              payload: { name: { a: 1 } },
              version: 2,
            },
            {
              entity_type: "song",
              entity_id: "s1",
              op_type: "create",
              payload: { title: 7 },
              version: 1,
            },
            {
              entity_type: "playlist",
              entity_id: "p2",
              op_type: "create",
              payload: { name: "晚宴" },
              version: 1,
            },
          ],
          next_cursor: 9,
          has_more: false,
        }),
    });
    expect(await syncAll()).toEqual({ applied: 0, conflicts: 0, pulled: 3, skipped: 2 });
    expect(await localdb.playlists.get("p1")).toMatchObject({ name: "暖场", version: 1 });
    expect(await localdb.songs.get("s1")).toBeUndefined();
    expect(await localdb.playlists.get("p2")).toMatchObject({ name: "晚宴" });
    expect(await getCursor()).toBe(9);
  });

  it("requeueAll queues whole records in table order, skipping conflict copies only", async () => {
    await localdb.scripts.bulkPut([
      script(),
      script({ id: "s1__conflict_5", conflict: 1 }),
      script({ id: "s2", deleted_at: 9 }),
    ]);
    await localdb.categories.put({ id: "k1", name: "开场", sort_order: 0, version: 1 });
    await localdb.playlists.put({ id: "p1", name: "暖场", version: 1 } as never);
    await localdb.settings.put({ id: "", theme: "light" } as never);

    expect(await requeueAll()).toBe(4);
    const ops = await queuedOps();
    expect(ops.map((o) => [o.entity_type, o.entity_id, o.op_type, o.base_version])).toEqual([
      ["playlist", "p1", "update", null],
      ["script", "s1", "update", null],
      ["script", "s2", "update", null],
      ["script_category", "k1", "update", null],
    ]);
    expect(ops[2].payload).toEqual(script({ id: "s2", deleted_at: 9 }));
  });
});
