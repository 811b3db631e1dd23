import { describe, expect, it } from "vitest";
import { cutUnits, previewCut } from "./textCut";

describe("cutUnits", () => {
  it.each([
    ["short text stays", "abc", 5, "abc"],
    ["plain cut", "abcdef", 4, "abcd"],
    ["cut inside a pair keeps the pair out", "ab😀c", 3, "ab"],
    ["cut after a pair keeps it whole", "ab😀c", 4, "ab😀"],
    ["Chinese text", "开场白台词", 3, "开场白"],
  ])("%s", (_name, text, units, expected) => {
    expect(cutUnits(text, units)).toBe(expected);
  });
});

describe("previewCut", () => {
  it("marks a cut text and never ends on a lone high surrogate", () => {
    const text = "x".repeat(9) + "😀".repeat(5);
    const cut = previewCut(text, 10);
    expect(cut).toBe("x".repeat(9) + "…");
    expect(previewCut("short", 10)).toBe("short");
  });
});
