import { describe, expect, it } from "vitest";
import type { ScriptCategory } from "../../data/records";
import { script } from "../store/testSupport/records";
import {
  aiScriptTitle,
  filterEntries,
  shownScripts,
  targetCategory,
  visibleScripts,
} from "./scriptFilters";

const category = (id: string, extra: Partial<ScriptCategory> = {}): ScriptCategory => ({
  id,
  name: id,
  sort_order: 0,
  version: 1,
  ...extra,
});

const SCRIPTS = [
  script("Opening", { content: "欢迎各位来宾", category_id: "c1", is_favorite: 1 }),
  script("交换戒指", { content: "Ring Bearer 请上台", category_id: "c2" }),
  script("送宾", { content: "感谢光临", category_id: "c1" }),
  script("gone", { content: "欢迎", is_favorite: 1, deleted_at: 5 }),
];

describe("shownScripts", () => {
  const visible = visibleScripts(SCRIPTS);
  it.each([
    ["all", "", ["Opening", "交换戒指", "送宾"]],
    ["fav", "", ["Opening"]],
    ["c1", "", ["Opening", "送宾"]],
    ["c2", "", ["交换戒指"]],
    ["all", "opening", ["Opening"]],
    ["all", "ring bearer", ["交换戒指"]],
    ["all", "  RING ", ["交换戒指"]],
    ["all", "   ", ["Opening", "交换戒指", "送宾"]],
    ["all", "欢迎", ["Opening"]],
    ["c2", "欢迎", []],
    ["fav", "感谢", []],
  ])("filter %s, search %j", (filter, search, titles) => {
    expect(shownScripts(visible, filter, search).map((s) => s.title)).toEqual(titles);
  });
});

describe("filterEntries", () => {
  it("counts visible scripts for all, favourites and each category", () => {
    const entries = filterEntries(visibleScripts(SCRIPTS), [category("c1"), category("c2")]);
    expect(entries.map((e) => [e.filter, e.label, e.count])).toEqual([
      ["all", "全部", 3],
      ["fav", "收藏", 1],
      ["c1", "c1", 2],
      ["c2", "c2", 1],
    ]);
  });
});

describe("targetCategory", () => {
  it.each([
    ["c2", [category("c1"), category("c2")], "c2"],
    ["all", [category("c1"), category("c2")], "c1"],
    ["fav", [category("c1")], "c1"],
    ["fav", [], null],
  ])("filter %s", (filter, categories, expected) => {
    expect(targetCategory(filter, categories)).toBe(expected);
  });
});

it("names AI scripts after the local date without leading zeros", () => {
  expect(aiScriptTitle(new Date(2026, 0, 5, 23, 59))).toBe("AI 台词 2026/1/5");
});
