import { describe, expect, it } from "vitest";
import { logoRefusal } from "./brandingRules";

describe("logo files", () => {
  it.each([
    ["image/png", 3 * 1024 * 1024, "Logo 不能超过 2MB"],
    ["image/gif", 1000, "仅支持 JPG/PNG/WebP 格式"],
    ["", 1000, "仅支持 JPG/PNG/WebP 格式"],
    ["image/jpeg", 2097152, null],
    ["image/jpeg", 2097153, "Logo 不能超过 2MB"],
    ["image/webp", 1, null],
    ["image/png", 0, null],
  ])("%s of %i bytes gives %s", (type, size, refusal) => {
    expect(logoRefusal({ type, size })).toBe(refusal);
  });
});
