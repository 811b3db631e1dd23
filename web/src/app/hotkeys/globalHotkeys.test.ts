import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const engine = vi.hoisted(() => ({ song: null as { id: string } | null, position: 0 }));
vi.mock("../../audio/audioEngine", () => ({
  audioEngine: {
    currentSong: () => engine.song,
    positionMs: () => engine.position,
  },
}));

import type { AppStore } from "../store/appStore";
import { installGlobalHotkeys } from "./globalHotkeys";

type Fake = Pick<
  AppStore,
  "togglePlay" | "next" | "prev" | "seek" | "setVolume" | "toggleLock" | "volume" | "positionMs"
> & { setting: { shortcuts?: unknown } | null; currentSongId: string | null };

let state: Fake;
let openPalette: ReturnType<typeof vi.fn<() => void>>;
let remove: () => void;

function press(code: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) {
  const event = new KeyboardEvent("keydown", { code, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

beforeEach(() => {
  state = {
    togglePlay: vi.fn(async () => undefined),
    next: vi.fn(async () => undefined),
    prev: vi.fn(async () => undefined),
    seek: vi.fn(async () => undefined),
    setVolume: vi.fn((v: number) => {
      state.volume = v;
    }),
    toggleLock: vi.fn(),
    volume: 0.5,
    positionMs: 0,
    setting: null,
    currentSongId: null,
  };
  engine.song = null;
  engine.position = 0;
  openPalette = vi.fn<() => void>();
  remove = installGlobalHotkeys({ getState: () => state as unknown as AppStore, openPalette });
});

afterEach(() => remove());

describe("globalHotkeys", () => {
  it.each([
    ["Space", {}, "togglePlay"],
    ["ArrowRight", { ctrlKey: true }, "next"],
    ["ArrowRight", { altKey: true }, "next"],
    ["ArrowRight", { metaKey: true }, "next"],
    ["ArrowLeft", { ctrlKey: true }, "prev"],
    ["KeyL", { ctrlKey: true }, "toggleLock"],
  ] as const)("%s %j runs %s and keeps the browser's default from acting", (code, mods, action) => {
    const event = press(code, mods);
    expect(state[action]).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
  });

  it("opens the palette on Mod+K", () => {
    press("KeyK", { ctrlKey: true });
    expect(openPalette).toHaveBeenCalledTimes(1);
  });

  it.each(["input", "textarea"])("leaves Space in a %s to the field", (tag) => {
    const field = document.createElement(tag);
    document.body.append(field);
    const event = press("Space", {}, field);
    expect(state.togglePlay).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(false);
    field.remove();
  });

  it.each([
    ["range", "ArrowLeft"],
    ["range", "ArrowRight"],
    ["range", "ArrowUp"],
    ["range", "Home"],
    ["number", "ArrowDown"],
  ])("leaves %s's own key %s to the focused control", (type, code) => {
    const control = document.createElement("input");
    control.type = type;
    document.body.append(control);
    const event = press(code, {}, control);
    expect(state.seek).not.toHaveBeenCalled();
    expect(state.setVolume).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(false);
    control.remove();
  });

  it.each(["range", "checkbox", "button"])(
    "still plays and pauses on Space from a focused %s",
    (type) => {
      const control = document.createElement("input");
      control.type = type;
      document.body.append(control);
      expect(press("Space", {}, control).defaultPrevented).toBe(true);
      expect(state.togglePlay).toHaveBeenCalledTimes(1);
      control.remove();
    },
  );

  it.each([
    ["Space", {}, "togglePlay"],
    ["KeyM", {}, "setVolume"],
    ["KeyL", { ctrlKey: true }, "toggleLock"],
    ["ArrowRight", { ctrlKey: true }, "next"],
  ] as const)("runs %s %j from a focused select", (code, mods, action) => {
    const select = document.createElement("select");
    document.body.append(select);
    expect(press(code, mods, select).defaultPrevented).toBe(true);
    expect(state[action]).toHaveBeenCalledTimes(1);
    select.remove();
  });

  it.each(["ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Home", "End"])(
    "leaves %s to a focused select",
    (code) => {
      const select = document.createElement("select");
      document.body.append(select);
      expect(press(code, {}, select).defaultPrevented).toBe(false);
      expect(state.seek).not.toHaveBeenCalled();
      expect(state.setVolume).not.toHaveBeenCalled();
      select.remove();
    },
  );

  it.each([
    ["button", "button"],
    ["select", "select"],
    ["checkbox", "input"],
  ])("leaves Space to a focused %s inside a part that owns it", (_name, tag) => {
    const part = document.createElement("section");
    part.setAttribute("data-own-space", "");
    const control = document.createElement(tag);
    if (control instanceof HTMLInputElement) control.type = "checkbox";
    part.append(control);
    document.body.append(part);
    expect(press("Space", {}, control).defaultPrevented).toBe(false);
    expect(state.togglePlay).not.toHaveBeenCalled();
    // The part's other keys and its empty spots still reach the show.
    press("KeyL", { ctrlKey: true }, control);
    expect(state.toggleLock).toHaveBeenCalledTimes(1);
    press("Space", {}, part);
    expect(state.togglePlay).toHaveBeenCalledTimes(1);
    part.remove();
  });

  it("leaves presses without a binding and the presenter keys alone", () => {
    for (const code of ["KeyQ", "PageUp", "PageDown"]) {
      expect(press(code).defaultPrevented).toBe(false);
    }
    expect(state.next).not.toHaveBeenCalled();
  });

  it("runs only the first action of two sharing a key", () => {
    state.setting = { shortcuts: { next: "Space" } };
    press("Space");
    expect(state.togglePlay).toHaveBeenCalledTimes(1);
    expect(state.next).not.toHaveBeenCalled();
  });

  it.each([
    ["a list", ["KeyN"]],
    ["a text", "KeyN"],
    ["null", null],
  ])("keeps the defaults when the stored bindings are %s", (_name, shortcuts) => {
    state.setting = { shortcuts };
    press("Space");
    expect(state.togglePlay).toHaveBeenCalledTimes(1);
  });

  it("never matches a binding that is not a text", () => {
    state.setting = { shortcuts: { play_pause: 32 } };
    expect(press("Space").defaultPrevented).toBe(false);
    expect(state.togglePlay).not.toHaveBeenCalled();
  });

  it("acts once for a held toggle key but repeats volume steps", () => {
    press("Space");
    press("Space", { repeat: true });
    press("Space", { repeat: true });
    expect(state.togglePlay).toHaveBeenCalledTimes(1);
    state.volume = 0.9;
    press("ArrowUp");
    press("ArrowUp", { repeat: true });
    press("ArrowUp", { repeat: true });
    expect(state.volume).toBe(1);
    expect(state.setVolume).toHaveBeenCalledTimes(3);
  });

  it("mutes, remembers the volume and restores the one it had at the last muting", () => {
    press("KeyM");
    expect(state.volume).toBe(0);
    press("KeyM", { shiftKey: true });
    expect(state.volume).toBe(0.5);
    press("KeyM");
    press("ArrowUp");
    press("ArrowUp");
    press("KeyM");
    expect(state.volume).toBe(0);
    press("KeyM");
    expect(state.volume).toBeCloseTo(0.1);
  });

  it.each([
    ["the engine's position of the current song", "s1", { id: "s1" }, 3000, "ArrowRight", 8000],
    ["zero when seeking back from 3 s", "s1", { id: "s1" }, 3000, "ArrowLeft", 0],
    [
      "the store's position when the engine holds another song",
      "s1",
      { id: "s2" },
      3000,
      "ArrowRight",
      5000,
    ],
  ] as const)("seeks from %s", (_name, current, song, position, code, target) => {
    state.currentSongId = current;
    state.positionMs = 0;
    engine.song = song;
    engine.position = position;
    press(code);
    expect(state.seek).toHaveBeenCalledWith(target);
  });

  it("stops listening once removed", () => {
    remove();
    press("Space");
    expect(state.togglePlay).not.toHaveBeenCalled();
  });
});
