import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PendingSave } from "./pendingSave";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function saver() {
  const write = vi.fn();
  const onChange = vi.fn();
  return { write, onChange, save: new PendingSave<string>(write, onChange) };
}

describe("PendingSave", () => {
  it("writes the last value 600 ms after the last change", () => {
    const { write, save } = saver();
    save.schedule("a", "x");
    vi.advanceTimersByTime(400);
    save.schedule("a", "xy");
    vi.advanceTimersByTime(599);
    expect(write).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(write).toHaveBeenCalledExactlyOnceWith("a", "xy");
  });

  it("a flush writes at once for the id the value was typed for, then nothing more", () => {
    const { write, save } = saver();
    save.schedule("a", "typed for a");
    save.flush();
    expect(write).toHaveBeenCalledExactlyOnceWith("a", "typed for a");
    vi.advanceTimersByTime(1000);
    save.flush();
    expect(write).toHaveBeenCalledOnce();
  });

  it("a cancel forgets the value and its timer", () => {
    const { write, onChange, save } = saver();
    save.schedule("a", "x");
    save.cancel();
    vi.advanceTimersByTime(1000);
    expect(write).not.toHaveBeenCalled();
    expect(onChange.mock.calls).toEqual([[true], [false]]);
  });
});
