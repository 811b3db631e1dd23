import { describe, expect, it } from "vitest";
import { MEMO_FONT, SCRIPT_FONT, readFontSize, steppedFontSize } from "./fontSizes";

describe("font sizes", () => {
  // Each size has a key of its own: the two stored values differ so a shared key shows.
  it.each([
    [null, null, 13, 14],
    ["20", "22", 20, 22],
    ["11", "30", 11, 30],
    ["30", "11", 30, 11],
    ["40", "16", 13, 16],
    ["10", "big", 13, 14],
    ["big", "", 13, 14],
    ["", "12", 13, 12],
  ])("stored memo %j and script %j read %i and %i", (storedMemo, storedScript, memo, script) => {
    const storage = new Map<string, string>();
    if (storedMemo !== null) storage.set("ov-memo-font", storedMemo);
    if (storedScript !== null) storage.set("ov-script-font", storedScript);
    const fake = { getItem: (k: string) => storage.get(k) ?? null } as Storage;
    expect([readFontSize(MEMO_FONT, fake), readFontSize(SCRIPT_FONT, fake)]).toEqual([
      memo,
      script,
    ]);
  });

  it.each([
    [30, 1, 30],
    [11, -1, 11],
    [14, 1, 15],
    [14, -1, 13],
  ])("%i stepped by %i is %i", (size, delta, next) => {
    expect(steppedFontSize(size, delta)).toBe(next);
  });
});
