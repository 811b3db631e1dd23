import { describe, expect, it } from "vitest";
import type { Rundown, RundownItem } from "../../data/records";
import {
  durationOwnerText,
  indexLabel,
  itemsOf,
  newestRundown,
  progressOf,
  progressText,
  reorderPlan,
} from "./stageRules";

const item = (id: string, sort_order: number, extra: Partial<RundownItem> = {}): RundownItem => ({
  id,
  rundown_id: "r1",
  title: id,
  sort_order,
  version: 1,
  ...extra,
});

const rundown = (id: string, created_at?: number): Rundown =>
  ({
    id,
    name: id,
    event_id: null,
    is_template: 0,
    version: 1,
    created_at,
    updated_at: 1,
  }) as Rundown;

describe("progress", () => {
  const three = [item("a", 0), item("b", 1), item("c", 2)];
  it.each([
    [three, [], "0/3 环节 · 0%"],
    [three, ["a"], "1/3 环节 · 33%"],
    [three, ["a", "b"], "2/3 环节 · 67%"],
    [three, ["a", "b", "c"], "3/3 环节 · 100%"],
    [[item("a", 0), item("b", 1)], ["a"], "1/2 环节 · 50%"],
    [[], [], "0/0 环节 · 0%"],
    [three, ["gone"], "0/3 环节 · 0%"],
  ])("%#: %j done", (items, done, text) => {
    expect(progressText(progressOf(items, new Set(done)))).toBe(text);
  });

  it("rounds halves up", () => {
    const eight = Array.from({ length: 8 }, (_, i) => item("i" + i, i));
    expect(progressOf(eight, new Set(["i0"])).percent).toBe(13);
  });
});

describe("row texts", () => {
  it.each([
    [0, "01"],
    [8, "09"],
    [9, "10"],
    [99, "100"],
  ])("index %i reads %s", (position, label) => {
    expect(indexLabel(position)).toBe(label);
  });

  it.each([
    [{ duration_min: 5, owner: "司仪" }, "5min · 司仪"],
    [{ duration_min: 5 }, "5min"],
    [{ owner: "司仪" }, "司仪"],
    [{ duration_min: 0 }, "—"],
    [{}, "—"],
  ])("%j reads %s", (extra, text) => {
    expect(durationOwnerText(item("a", 0, extra))).toBe(text);
  });
});

describe("itemsOf", () => {
  it("keeps the run-down's items by sort_order, equal values in store order", () => {
    const items = [
      item("c", 2),
      item("a", 0),
      item("x", 0, { rundown_id: "r2" }),
      item("b1", 1),
      item("b2", 1),
    ];
    expect(itemsOf(items, "r1").map((i) => i.id)).toEqual(["a", "b1", "b2", "c"]);
    expect(itemsOf(items, null)).toEqual([]);
  });
});

describe("newestRundown", () => {
  it("takes the greatest created_at, a missing one as 0, the later of equals", () => {
    expect(newestRundown([rundown("a", 5), rundown("b", 9), rundown("c", 9)])?.id).toBe("c");
    expect(newestRundown([rundown("a", 5), rundown("b")])?.id).toBe("a");
    expect(newestRundown([])).toBeNull();
  });
});

describe("reorderPlan", () => {
  const five = ["A", "B", "C", "D", "E"].map((id, i) => item(id, i));
  const plan = (dragged: string, over: string | null, items = five) =>
    reorderPlan(items, dragged, over).map((w) => [w.item.id, w.sortOrder]);

  it("dragging A onto D writes B, C, D and A, not E", () => {
    expect(plan("A", "D")).toEqual([
      ["B", 0],
      ["C", 1],
      ["D", 2],
      ["A", 3],
    ]);
  });

  it("dragging upward places the item before the target", () => {
    expect(plan("E", "B")).toEqual([
      ["E", 1],
      ["B", 2],
      ["C", 3],
      ["D", 4],
    ]);
  });

  it.each([
    ["onto itself", "C", "C"],
    ["onto no row", "C", null],
    ["an unknown item", "Z", "A"],
    ["onto an unknown row", "A", "Z"],
  ])("changes nothing %s", (_name, dragged, over) => {
    expect(plan(dragged, over)).toEqual([]);
  });

  it("rewrites gaps in the stored order", () => {
    const gappy = [item("A", 0), item("B", 5), item("C", 9)];
    expect(plan("C", "A", gappy)).toEqual([
      ["C", 0],
      ["A", 1],
      ["B", 2],
    ]);
  });
});
