import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NativeRecorder } from "./nativeRecorder";
import type { LevelReport, RecorderConfig } from "./types";

let replies: Record<string, (args?: unknown) => Promise<unknown>>;
const invoke = vi.fn((command: string, args?: unknown) => replies[command](args));
let started: NativeRecorder[];

const stopResult = {
  files: [
    { path: "/r/rec-1-0.wav", duration_sec: 1800, bytes: 518400000 },
    { path: "/r/rec-1-1.wav", duration_sec: 60, bytes: 17280000 },
  ],
  duration_sec: 1860,
  sample_rate: 48000,
  channels: 2,
  bit_depth: 24,
};

beforeEach(() => {
  vi.useFakeTimers();
  invoke.mockClear();
  started = [];
  replies = {
    start_recording: async () => ({ sample_rate: 48000, channels: 2, bit_depth: 24 }),
    pause_recording: async () => null,
    resume_recording: async () => null,
    rec_status: async () => status(0),
    stop_recording: async () => stopResult,
  };
  window.__LUMARO__ = { core: { invoke, convertFileSrc: (p: string) => `asset://localhost/${p}` } };
});

// Every recorder a test started is stopped, so no poll outlives its test.
afterEach(async () => {
  for (const recorder of started) if (recorder.state !== "idle") await recorder.stop();
  expect(vi.getTimerCount()).toBe(0);
  vi.useRealTimers();
  delete window.__LUMARO__;
  vi.unstubAllGlobals();
});

async function startRecorder(config: RecorderConfig = defaults) {
  const recorder = new NativeRecorder(config);
  started.push(recorder);
  await recorder.start();
  return recorder;
}

const status = (peak: number, extra = {}) => ({
  state: "recording",
  duration_sec: 1.5,
  bytes: 300,
  rms: peak / 2,
  peak,
  clip: false,
  silent_detected: false,
  ...extra,
});

const defaults = { sampleRate: 48000, bitDepth: 24 as const, channels: 2 as const };
const statusRequests = () => invoke.mock.calls.filter(([c]) => c === "rec_status").length;

describe("NativeRecorder", () => {
  it("starts with the snake_case config and names no device unless one is chosen", async () => {
    await startRecorder();
    await startRecorder({ ...defaults, deviceId: "调音台" });
    expect(invoke.mock.calls.filter(([c]) => c === "start_recording").map(([, a]) => a)).toEqual([
      { config: { sample_rate: 48000, bit_depth: 24, channels: 2 } },
      { config: { sample_rate: 48000, bit_depth: 24, channels: 2, device_id: "调音台" } },
    ]);
  });

  it("records in the format the program opened, not the one asked for", async () => {
    replies.start_recording = async () => ({ sample_rate: 48000, channels: 2, bit_depth: 16 });
    const recorder = await startRecorder({ sampleRate: 44100, bitDepth: 16, channels: 1 });
    expect(recorder.format).toEqual({ sampleRate: 48000, bitDepth: 16, channels: 2 });
  });

  it("asks for the status every 80 ms, never with a request outstanding", async () => {
    await startRecorder();
    await vi.advanceTimersByTimeAsync(800);
    expect(statusRequests()).toBeGreaterThanOrEqual(9);
    expect(statusRequests()).toBeLessThanOrEqual(11);

    invoke.mockClear();
    replies.rec_status = () => new Promise(() => undefined);
    await vi.advanceTimersByTimeAsync(1000);
    expect(statusRequests()).toBe(1);
  });

  it("turns each status reply into a report and drops replies that come after stop", async () => {
    let answer: (s: unknown) => void = () => undefined;
    replies.rec_status = () => new Promise((r) => (answer = r));
    const reports: LevelReport[] = [];
    const recorder = new NativeRecorder(defaults);
    started.push(recorder);
    recorder.onLevel = (r) => reports.push({ ...r });
    await recorder.start();
    answer(status(0.5, { silent_detected: true }));
    await vi.advanceTimersByTimeAsync(0);
    expect(reports).toHaveLength(1);
    expect(reports[0].peakL).toBeCloseTo(-6.02, 2);
    expect(reports[0].l).toBe(reports[0].r);
    expect([recorder.durationSec, recorder.bytes, recorder.silentDetected]).toEqual([
      1.5,
      300,
      true,
    ]);
    expect(recorder.heardSignal).toBe(true);
    await vi.advanceTimersByTimeAsync(80);
    await recorder.stop();
    answer(status(0.9));
    await vi.advanceTimersByTimeAsync(200);
    expect(reports).toHaveLength(1);
  });

  it("passes on a failed write once and each growth of the audio lost, and marks the take", async () => {
    const recorder = await startRecorder();
    const failures: string[] = [];
    const drops: number[] = [];
    recorder.onWriteFailed = (e) => failures.push(e);
    recorder.onDropped = (sec) => drops.push(sec);
    const event = (detail: unknown) =>
      window.dispatchEvent(new CustomEvent("rec-level", { detail }));
    event(status(0.5));
    event(status(0.5, { dropped_sec: 1.5 }));
    event(status(0.5, { dropped_sec: 1.5 }));
    event(status(0.5, { dropped_sec: 4 }));
    event(status(0.5, { dropped_sec: 4, write_error: "No space left on device (os error 28)" }));
    event(status(0.5, { dropped_sec: 4, write_error: "No space left on device (os error 28)" }));
    expect(drops).toEqual([1.5, 4]);
    expect(failures).toEqual(["No space left on device (os error 28)"]);
    const takes = await recorder.stop();
    expect(takes.map((t) => t.droppedSec)).toEqual([4]);
  });

  it("draws on the program's level events and asks for no status while they come", async () => {
    const reports: LevelReport[] = [];
    const recorder = new NativeRecorder(defaults);
    started.push(recorder);
    recorder.onLevel = (r) => reports.push({ ...r });
    await recorder.start();
    await vi.advanceTimersByTimeAsync(0);
    invoke.mockClear();
    reports.length = 0;
    const level = (peak: number) =>
      window.dispatchEvent(new CustomEvent("rec-level", { detail: status(peak) }));
    for (let i = 0; i < 10; i++) {
      level(0.25);
      await vi.advanceTimersByTimeAsync(80);
    }
    expect(statusRequests()).toBe(0);
    expect(reports).toHaveLength(10);
    expect(reports[0].peakL).toBeCloseTo(-12.04, 2);

    // The events stop (a device that delivers nothing): the status is asked for again.
    await vi.advanceTimersByTimeAsync(400);
    expect(statusRequests()).toBeGreaterThanOrEqual(2);

    await recorder.stop();
    const before = reports.length;
    level(0.5);
    expect(reports).toHaveLength(before);
  });

  it("pauses and resumes only from the matching state", async () => {
    const recorder = new NativeRecorder(defaults);
    started.push(recorder);
    recorder.resume();
    await recorder.start();
    recorder.pause();
    recorder.pause();
    recorder.resume();
    const sent = invoke.mock.calls.map(([c]) => c).filter((c) => c !== "rec_status");
    expect(sent).toEqual(["start_recording", "pause_recording", "resume_recording"]);
  });

  it("ends with the take in its segment files, reading none of them", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    const recorder = await startRecorder();
    const takes = await recorder.stop();
    expect(takes).toEqual([
      {
        files: [
          { path: "/r/rec-1-0.wav", bytes: 518400000 },
          { path: "/r/rec-1-1.wav", bytes: 17280000 },
        ],
        size: 44 + 535680000,
        duration: 1860,
        sampleRate: 48000,
        channels: 2,
        bitDepth: 24,
      },
    ]);
    expect(recorder.bytes).toBe(535680000);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("a failed stop leaves it idle with its polling ended", async () => {
    replies.stop_recording = () => Promise.reject("没有进行中的录音");
    const recorder = await startRecorder();
    await expect(recorder.stop()).rejects.toBe("没有进行中的录音");
    expect(recorder.state).toBe("idle");
  });

  it("fails without the bridge with the desktop text", async () => {
    delete window.__LUMARO__;
    await expect(new NativeRecorder(defaults).start()).rejects.toBe("桌面内核不可用");
  });
});
