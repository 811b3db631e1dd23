import { describe, expect, it, vi } from "vitest";
import { errorText } from "./errorText";

describe("errorText", () => {
  it.each([
    [new DOMException("Write permission denied.", "NotAllowedError"), "没有访问权限"],
    [new TypeError("Failed to fetch"), "复制失败"],
    [new Error("AI 额度已用完"), "AI 额度已用完"],
    [{}, "复制失败"],
  ])("%s reads %s", (error, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(errorText(error, "复制失败")).toBe(text);
  });
});
