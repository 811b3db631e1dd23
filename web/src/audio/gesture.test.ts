import { describe, expect, it, vi } from "vitest";
import { resumeAudioOnce } from "./gesture";

describe("resumeAudioOnce", () => {
  it("wakes the audio once at the first pointer press and once at the first key press", () => {
    const target = new EventTarget() as Window;
    const wake = vi.fn(async () => undefined);
    resumeAudioOnce(target, wake);
    expect(wake).not.toHaveBeenCalled();
    target.dispatchEvent(new Event("pointerdown"));
    target.dispatchEvent(new Event("pointerdown"));
    expect(wake).toHaveBeenCalledTimes(1);
    target.dispatchEvent(new Event("keydown"));
    target.dispatchEvent(new Event("keydown"));
    expect(wake).toHaveBeenCalledTimes(2);
  });

  it("swallows a failing resume", async () => {
    const target = new EventTarget() as Window;
    const wake = vi.fn(() => Promise.reject(new Error("no audio device")));
    resumeAudioOnce(target, wake);
    target.dispatchEvent(new Event("keydown"));
    await Promise.resolve();
    expect(wake).toHaveBeenCalledTimes(1);
  });
});
