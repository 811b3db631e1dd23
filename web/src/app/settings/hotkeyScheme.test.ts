import { describe, expect, it } from "vitest";
import { parseScheme, schemeFileName, schemeText } from "./hotkeyScheme";

const scheme = (shortcuts: unknown, kind: unknown = "orvane-hotkeys") =>
  JSON.stringify({ kind, version: 7, shortcuts });

describe("hotkey scheme files", () => {
  it("writes the stored bindings, or an empty object, indented by two spaces", () => {
    expect(schemeText(undefined)).toBe(
      '{\n  "kind": "orvane-hotkeys",\n  "version": 1,\n  "shortcuts": {}\n}',
    );
    expect(JSON.parse(schemeText({ next: "KeyN" })).shortcuts).toEqual({ next: "KeyN" });
    expect(schemeFileName(new Date(Date.UTC(2025, 11, 31, 23, 59)))).toBe(
      "快捷键方案-2025-12-31.json",
    );
  });

  it("reads back what it wrote, an empty object included", () => {
    expect(parseScheme(schemeText({ next: "KeyN", mute: "Mod+KeyM" }))).toEqual({
      next: "KeyN",
      mute: "Mod+KeyM",
    });
    expect(parseScheme(scheme({}))).toEqual({});
  });

  it("keeps only known actions whose binding is a text or null", () => {
    expect(
      parseScheme(
        scheme({
          next: "KeyN",
          prev: null,
          mute: 5,
          lock: ["KeyL"],
          palette: { code: "KeyK" },
          launch_rockets: "KeyR",
        }),
      ),
    ).toEqual({ next: "KeyN", prev: null });
  });

  it("passes over an own __proto__ member", () => {
    const text = '{"kind":"orvane-hotkeys","shortcuts":{"__proto__":"KeyP","next":"KeyN"}}';
    const kept = parseScheme(text)!;
    expect(Object.keys(kept)).toEqual(["next"]);
    expect(Object.getPrototypeOf(kept)).toBe(Object.prototype);
  });

  it.each([
    ["text that is not JSON", "{kind: orvane-hotkeys"],
    ["another kind", scheme({ next: "KeyN" }, "orvane-backup")],
    ["no kind", JSON.stringify({ shortcuts: { next: "KeyN" } })],
    ["no shortcuts", JSON.stringify({ kind: "orvane-hotkeys", version: 1 })],
    ["null shortcuts", scheme(null)],
    ["shortcuts as a text", scheme("KeyN")],
    ["shortcuts as a list", scheme(["KeyN"])],
    ["a JSON array", JSON.stringify([scheme({})])],
  ])("refuses %s", (_name, text) => {
    expect(parseScheme(text)).toBeNull();
  });
});
