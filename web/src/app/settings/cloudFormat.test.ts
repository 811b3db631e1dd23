import { describe, expect, it } from "vitest";
import {
  countsSummary,
  countsTotal,
  dateTimeText,
  formatSize,
  isWebAddress,
  snapshotFileName,
  syncTimeText,
} from "./cloudFormat";

describe("cloud texts", () => {
  it.each([
    [0, "1 KB"],
    [300, "1 KB"],
    [1600, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [1572864, "1.5 MB"],
    [Number.NaN, "1 KB"],
    ["12", "1 KB"],
    [undefined, "1 KB"],
  ])("formatSize(%j) is %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it("sums and labels the counts in their order, skipping zeros", () => {
    const counts = { song: 30, playlist: 2, event: 0, widget: 3, rundownItem: 4, script: "x" };
    expect(countsSummary(counts)).toBe("音乐 30 · 歌单 2 · widget 3 · 流程环节 4");
    expect(countsTotal(counts)).toBe(39);
    expect(countsTotal({})).toBe(0);
    expect(countsSummary({ constructor: 2 })).toBe("constructor 2");
    for (const none of [undefined, null, 5, "counts", [1, 2]]) {
      expect(countsSummary(none)).toBe("");
      expect(countsTotal(none)).toBe(-1);
    }
  });

  it("writes a time of today as today and another day with its date", () => {
    const now = new Date(2026, 2, 9, 10, 0);
    expect(syncTimeText(new Date(2026, 2, 9, 8, 5).getTime(), now)).toBe("今天 08:05");
    expect(syncTimeText(new Date(2026, 2, 8, 21, 40).getTime(), now)).toBe("3月8日 21:40");
    expect(syncTimeText(new Date(2025, 2, 9, 8, 5).getTime(), now)).toBe("3月9日 08:05");
    expect(dateTimeText(new Date(2026, 0, 5, 7, 3).getTime())).toBe("2026-01-05 07:03");
    expect(snapshotFileName(new Date(2026, 0, 5, 23, 59))).toBe("Lumaro-数据快照-20260105.json");
  });

  it.each([
    ["https://example.com/lumaro-1.2.exe", true],
    ["http://example.com/x", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["data:text/html,hi", false],
    ["/relative/path", false],
    ["", false],
    [null, false],
  ])("isWebAddress(%j) is %s", (url, expected) => {
    expect(isWebAddress(url)).toBe(expected);
  });
});
