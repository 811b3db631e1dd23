import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FRAME_FALLBACK_MS, nextFrame } from "./nextFrame";

let frames: (() => void)[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (cb: () => void) => frames.push(cb));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("nextFrame", () => {
  it("runs once on the frame, and the timer then does nothing", () => {
    const tick = vi.fn();
    nextFrame(tick);
    frames[0]();
    vi.advanceTimersByTime(FRAME_FALLBACK_MS);
    expect(tick).toHaveBeenCalledTimes(1);
  });

  it("runs on the timer when no frame comes, and a late frame does nothing", () => {
    const tick = vi.fn();
    nextFrame(tick);
    vi.advanceTimersByTime(FRAME_FALLBACK_MS);
    frames[0]();
    expect(tick).toHaveBeenCalledTimes(1);
  });

  it("runs never once cancelled", () => {
    const tick = vi.fn();
    nextFrame(tick)();
    frames[0]();
    vi.advanceTimersByTime(FRAME_FALLBACK_MS);
    expect(tick).not.toHaveBeenCalled();
  });
});
