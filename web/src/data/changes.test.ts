import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createRecord, deleteRecord, replaceRecord, updateRecord } from "./changes";
import { clearLocalDb, localdb } from "./localdb";
import { queuedOps } from "./queue";

const script = {
  id: "s1",
  title: "开场",
  content: "",
  category_id: null,
  tags: [],
  is_favorite: 0,
  word_count: 0,
  version: 1,
  created_at: 1,
  updated_at: 1,
};

beforeEach(() => clearLocalDb());
afterEach(() => vi.restoreAllMocks());

async function opsSummary() {
  return (await queuedOps()).map((o) => [
    o.entity_type,
    o.entity_id,
    o.op_type,
    o.payload,
    o.base_version,
  ]);
}

describe("local changes", () => {
  it("creation writes the record and queues a create with the whole record", async () => {
    await createRecord("script", script);
    expect(await localdb.scripts.get("s1")).toEqual(script);
    expect(await opsSummary()).toEqual([["script", "s1", "create", script, null]]);
  });

  it("an update raises the version, stamps the time and queues the patch with the old version", async () => {
    await localdb.scripts.put(script);
    vi.spyOn(Date, "now").mockReturnValue(5000);
    const next = await updateRecord("script", "s1", { title: "致辞" });
    expect(next).toMatchObject({ title: "致辞", version: 2, updated_at: 5000 });
    expect(await localdb.scripts.get("s1")).toEqual(next);
    const [op] = await queuedOps();
    expect(op).toMatchObject({
      op_type: "update",
      payload: { title: "致辞", updated_at: 5000 },
      base_version: 1,
      created_at: 5000,
      tries: 0,
    });
  });

  it("run-down items get no timestamp on update", async () => {
    await localdb.rundownItems.put({
      id: "i1",
      rundown_id: "r1",
      title: "入场",
      sort_order: 0,
      version: 3,
    });
    await updateRecord("rundown_item", "i1", { memo: "灯光" });
    const item = await localdb.rundownItems.get("i1");
    expect(item).toEqual({
      id: "i1",
      rundown_id: "r1",
      title: "入场",
      sort_order: 0,
      version: 4,
      memo: "灯光",
    });
  });

  it("an update of a missing record changes nothing", async () => {
    expect(await updateRecord("event", "nope", { title: "x" })).toBeNull();
    expect(await localdb.opQueue.count()).toBe(0);
    expect(await localdb.events.count()).toBe(0);
  });

  it("two quick updates of one record keep both edits and chain their versions", async () => {
    await localdb.scripts.put(script);
    await Promise.all([
      updateRecord("script", "s1", { title: "新标题" }),
      updateRecord("script", "s1", { content: "各位来宾" }),
    ]);
    expect(await localdb.scripts.get("s1")).toMatchObject({
      title: "新标题",
      content: "各位来宾",
      version: 3,
    });
    expect((await queuedOps()).map((o) => o.base_version)).toEqual([1, 2]);
  });

  it("a failing queue write leaves the record unchanged", async () => {
    await localdb.scripts.put(script);
    vi.spyOn(localdb.opQueue, "add").mockImplementation(() => {
      throw new Error("quota exceeded");
    });
    await expect(updateRecord("script", "s1", { title: "丢失?" })).rejects.toThrow(
      "quota exceeded",
    );
    await expect(createRecord("script", { ...script, id: "s2" })).rejects.toThrow("quota exceeded");
    await expect(deleteRecord("script", "s1")).rejects.toThrow("quota exceeded");
    vi.restoreAllMocks();
    expect(await localdb.scripts.toArray()).toEqual([script]);
    expect(await localdb.opQueue.count()).toBe(0);
  });

  it.each([
    { case: "present record", type: "song" as const, present: true, queued: true, base: 3 },
    { case: "missing record", type: "song" as const, present: false, queued: false, base: null },
    {
      case: "missing run-down item",
      type: "rundown_item" as const,
      present: false,
      queued: true,
      base: null,
    },
  ])("deletion: $case", async ({ type, present, queued, base }) => {
    const table = type === "song" ? localdb.songs : localdb.rundownItems;
    if (present) await table.put({ id: "x", version: 3 } as never);
    expect(await deleteRecord(type, "x")).toBe(queued);
    expect(await table.get("x")).toBeUndefined();
    // The purge names the version deleted, so the cloud removes no state this device lacked.
    expect(await opsSummary()).toEqual(queued ? [[type, "x", "purge", null, base]] : []);
  });

  it("a whole-row replacement queues the whole row", async () => {
    const setting = { id: "set1", theme: "dark" as const, skin: "rose", version: 2, updated_at: 9 };
    await replaceRecord("setting", setting, 1);
    expect(await localdb.settings.get("set1")).toEqual(setting);
    expect(await opsSummary()).toEqual([["setting", "set1", "update", setting, 1]]);
  });
});
