import { describe, expect, it } from "vitest";
import { bindingLabel, effectiveBindings, eventToBinding, isTextTarget } from "./shortcuts";

function press(
  code: string,
  mods: Partial<Record<"metaKey" | "ctrlKey" | "altKey" | "shiftKey", boolean>> = {},
) {
  return new KeyboardEvent("keydown", { code, ...mods });
}

describe("eventToBinding", () => {
  it.each([
    [press("ArrowRight", { ctrlKey: true }), "Mod+ArrowRight"],
    [press("ArrowRight", { altKey: true }), "Mod+ArrowRight"],
    [press("ArrowRight", { metaKey: true }), "Mod+ArrowRight"],
    [press("KeyK", { ctrlKey: true, shiftKey: true }), "Mod+KeyK"],
    [press("KeyM", { shiftKey: true }), "KeyM"],
    [press("KeyM"), "KeyM"],
    [press("Space"), "Space"],
  ])("%#: %s", (event, binding) => {
    expect(eventToBinding(event)).toBe(binding);
  });
});

describe("bindingLabel", () => {
  it.each([
    ["Mod+KeyK", "⌘/Ctrl + K"],
    ["Space", "空格"],
    ["Mod+Digit1", "⌘/Ctrl + 1"],
    ["F5", "F5"],
    ["Mod+ArrowLeft", "⌘/Ctrl + ←"],
    ["Escape", "Esc"],
    ["BracketRight", "]"],
    ["PageUp", "PageUp"],
  ])("%s", (binding, label) => {
    expect(bindingLabel(binding)).toBe(label);
  });
});

describe("effectiveBindings", () => {
  it.each([
    ["absent", undefined],
    ["null", null],
    ["a list", ["Space"]],
    ["a text", "Space"],
    ["a number", 7],
  ])("treats %s as no own bindings", (_name, stored) => {
    expect(effectiveBindings(stored).play_pause).toBe("Space");
    expect(effectiveBindings(stored)).not.toHaveProperty("0");
  });

  it("overlays the user's bindings key by key", () => {
    const b = effectiveBindings({ next: "KeyN", mute: 5 });
    expect([b.next, b.prev, b.mute]).toEqual(["KeyN", "Mod+ArrowLeft", 5]);
  });
});

describe("isTextTarget", () => {
  function input(type: string) {
    const el = document.createElement("input");
    el.type = type;
    return el;
  }

  it.each(["text", "search", "email", "url", "tel", "password", "number", "date", "time"])(
    "an input of type %s takes the keys",
    (type) => {
      expect(isTextTarget(input(type))).toBe(true);
    },
  );

  it.each(["checkbox", "radio", "range", "button", "file", "color"])(
    "an input of type %s does not",
    (type) => {
      expect(isTextTarget(input(type))).toBe(false);
    },
  );

  it("counts multi-line fields and editable content, not choice lists", () => {
    const editable = document.createElement("div");
    editable.contentEditable = "true";
    const inside = document.createElement("span");
    editable.append(inside);
    document.body.append(editable);
    expect(isTextTarget(document.createElement("textarea"))).toBe(true);
    expect(isTextTarget(document.createElement("select"))).toBe(false);
    expect(isTextTarget(editable)).toBe(true);
    expect(isTextTarget(inside)).toBe(true);
    expect(isTextTarget(document.createElement("button"))).toBe(false);
    expect(isTextTarget(document.body)).toBe(false);
    expect(isTextTarget(window)).toBe(false);
    editable.remove();
  });
});
