import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { clearLocalDb, localdb } from "../../data/localdb";
import { queuedOps } from "../../data/queue";
import type { RundownItem } from "../../data/records";
import { renameRundown, reorderRundownItems } from "./rundownWrites";

const item = (id: string, sort_order: number): RundownItem => ({
  id,
  rundown_id: "r1",
  title: id,
  sort_order,
  version: 1,
});

beforeEach(() => clearLocalDb());

describe("renameRundown", () => {
  it("raises the version, stamps the time, queues the name and reloads", async () => {
    await localdb.rundowns.put({
      id: "r1",
      name: "旧",
      event_id: null,
      is_template: 0,
      version: 3,
      created_at: 1,
      updated_at: 1,
      deleted_at: null,
    });
    const reload = vi.fn(async () => {});
    await renameRundown("r1", "新", reload);
    const stored = await localdb.rundowns.get("r1");
    expect([stored!.name, stored!.version, stored!.updated_at > 1]).toEqual(["新", 4, true]);
    expect(
      (await queuedOps()).map((o) => [o.entity_id, o.op_type, o.payload, o.base_version]),
    ).toEqual([["r1", "update", { name: "新" }, 3]]);
    expect(reload).toHaveBeenCalledOnce();
  });

  it("a missing run-down changes nothing", async () => {
    const reload = vi.fn(async () => {});
    await renameRundown("gone", "新", reload);
    expect(await queuedOps()).toEqual([]);
    expect(reload).not.toHaveBeenCalled();
  });
});

describe("reorderRundownItems", () => {
  it("writes only the moved rows, from the stored row, and reloads once", async () => {
    const listed = ["A", "B", "C", "D", "E"].map((id, i) => item(id, i));
    await localdb.rundownItems.bulkPut(listed);
    // A title typed a moment ago that the listed copy does not know yet.
    await localdb.rundownItems.put({ ...listed[1], title: "B 改", version: 2 });
    const reload = vi.fn(async () => {});
    await reorderRundownItems(listed, "A", "D", reload);

    const rows = await localdb.rundownItems.orderBy("sort_order").toArray();
    expect(rows.map((r) => [r.id, r.sort_order, r.version, r.title])).toEqual([
      ["B", 0, 3, "B 改"],
      ["C", 1, 2, "C"],
      ["D", 2, 2, "D"],
      ["A", 3, 2, "A"],
      ["E", 4, 1, "E"],
    ]);
    expect((await queuedOps()).map((o) => [o.entity_id, o.payload, o.base_version])).toEqual([
      ["B", { sort_order: 0 }, 2],
      ["C", { sort_order: 1 }, 1],
      ["D", { sort_order: 2 }, 1],
      ["A", { sort_order: 3 }, 1],
    ]);
    expect(reload).toHaveBeenCalledOnce();
  });
});
