import { describe, expect, it } from "vitest";
import { MEMO_FONT, SCRIPT_FONT, readFontSize, steppedFontSize } from "./fontSizes";

describe("font sizes", () => {
  it.each([
    [null, 13, 14],
    ["20", 20, 20],
    ["11", 11, 11],
    ["30", 30, 30],
    ["40", 13, 14],
    ["10", 13, 14],
    ["big", 13, 14],
    ["", 13, 14],
  ])("stored %j reads memo %i, script %i", (stored, memo, script) => {
    const storage = new Map<string, string>();
    if (stored !== null) {
      storage.set(MEMO_FONT.key, stored);
      storage.set(SCRIPT_FONT.key, stored);
    }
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
