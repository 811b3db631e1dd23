import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DrawThrottle } from "./drawThrottle";

let drawn: number[];
let drawnAt: number[];
let throttle: DrawThrottle<number>;

beforeEach(() => {
  vi.useFakeTimers();
  drawn = [];
  drawnAt = [];
  throttle = new DrawThrottle(
    (v) => {
      drawn.push(v);
      drawnAt.push(Date.now());
    },
    (v) => String(v),
    () => Date.now(),
  );
});

afterEach(() => {
  throttle.cancel();
  vi.useRealTimers();
});

describe("DrawThrottle", () => {
  it("draws at most 30 times a second, always the newest value", async () => {
    for (let i = 1; i <= 100; i++) {
      throttle.push(i);
      await vi.advanceTimersByTimeAsync(10);
    }
    await vi.advanceTimersByTimeAsync(100);
    const gaps = drawnAt.slice(1).map((t, i) => t - drawnAt[i]);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(33);
    expect(drawn.length).toBeGreaterThanOrEqual(29);
    expect(drawn.at(-1)).toBe(100);
  });

  it("does not redraw an unchanged value and leaves no timer behind", async () => {
    throttle.push(5);
    await vi.advanceTimersByTimeAsync(50);
    for (let i = 0; i < 10; i++) {
      throttle.push(5);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(drawn).toEqual([5]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
