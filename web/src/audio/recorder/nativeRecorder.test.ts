import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { wavHeader } from "../wav";
import { NativeRecorder } from "./nativeRecorder";
import type { LevelReport } from "./types";

let frames: (() => void)[];
let replies: Record<string, (args?: unknown) => Promise<unknown>>;
const invoke = vi.fn((command: string, args?: unknown) => replies[command](args));

beforeEach(() => {
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (cb: () => void) => frames.push(cb));
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  invoke.mockClear();
  replies = {
    start_recording: async () => ({}),
    pause_recording: async () => null,
    resume_recording: async () => null,
    rec_status: async () => status(0),
  };
  window.__LUMARO__ = { core: { invoke, convertFileSrc: (p: string) => `asset://localhost/${p}` } };
});

afterEach(() => {
  delete window.__LUMARO__;
  vi.unstubAllGlobals();
});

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

const config = { sampleRate: 48000, bitDepth: 24 as const, channels: 2 as const };

describe("NativeRecorder", () => {
  it("starts with the snake_case config and names no device unless one is chosen", async () => {
    await new NativeRecorder(config).start();
    await new NativeRecorder({ ...config, deviceId: "调音台" }).start();
    expect(invoke.mock.calls.filter(([c]) => c === "start_recording").map(([, a]) => a)).toEqual([
      { config: { sample_rate: 48000, bit_depth: 24, channels: 2 } },
      { config: { sample_rate: 48000, bit_depth: 24, channels: 2, device_id: "调音台" } },
    ]);
  });

  it("turns each status reply into a report and drops replies that come after stop", async () => {
    let answer: (s: unknown) => void = () => undefined;
    replies.rec_status = () => new Promise((r) => (answer = r));
    const recorder = new NativeRecorder(config);
    const reports: LevelReport[] = [];
    recorder.onLevel = (r) => reports.push({ ...r });
    await recorder.start();
    answer(status(0.5, { silent_detected: true }));
    await Promise.resolve();
    await Promise.resolve();
    expect(reports).toHaveLength(1);
    expect(reports[0].peakL).toBeCloseTo(-6.02, 2);
    expect(reports[0].l).toBe(reports[0].r);
    expect([recorder.durationSec, recorder.bytes, recorder.silentDetected]).toEqual([
      1.5,
      300,
      true,
    ]);
    expect(recorder.heardSignal).toBe(true);
    frames.shift()!();
    replies.stop_recording = async () => ({
      files: [],
      duration_sec: 0,
      sample_rate: 48000,
      channels: 2,
      bit_depth: 24,
    });
    await recorder.stop();
    answer(status(0.9));
    await Promise.resolve();
    await Promise.resolve();
    expect(reports).toHaveLength(1);
  });

  it("pauses and resumes only from the matching state", async () => {
    replies.rec_status = async () => status(0);
    const recorder = new NativeRecorder(config);
    recorder.resume();
    await recorder.start();
    recorder.pause();
    recorder.pause();
    recorder.resume();
    const sent = invoke.mock.calls.map(([c]) => c).filter((c) => c !== "rec_status");
    expect(sent).toEqual(["start_recording", "pause_recording", "resume_recording"]);
  });

  it("fetches the segments and joins them; a missing one fails with its path", async () => {
    const segment = (b: number[]) =>
      new Blob([wavHeader(48000, 2, 24, b.length) as BlobPart, new Uint8Array(b)]);
    const files: Record<string, Blob | null> = {
      "/r/a.wav": segment([1, 2, 3]),
      "/r/b.wav": segment([4, 5, 6]),
    };
    vi.stubGlobal("fetch", async (url: string) => {
      const blob = files[decodeURIComponent(url.replace("asset://localhost/", ""))];
      return blob ? new Response(blob) : new Response("", { status: 404 });
    });
    replies.rec_status = async () => status(0);
    replies.stop_recording = async () => ({
      files: [
        { path: "/r/a.wav", duration_sec: 1, bytes: 3 },
        { path: "/r/b.wav", duration_sec: 1, bytes: 3 },
      ],
      duration_sec: 2,
      sample_rate: 48000,
      channels: 2,
      bit_depth: 24,
    });
    const recorder = new NativeRecorder(config);
    await recorder.start();
    const [take] = await recorder.stop();
    expect([...new Uint8Array(await take.blob.arrayBuffer())].slice(44)).toEqual([
      1, 2, 3, 4, 5, 6,
    ]);
    expect(recorder.bytes).toBe(6);

    files["/r/b.wav"] = null;
    const second = new NativeRecorder(config);
    await second.start();
    await expect(second.stop()).rejects.toBe("读取录音分段失败: /r/b.wav");
    expect(second.state).toBe("idle");
  });

  it("fails without the bridge with the desktop text", async () => {
    delete window.__LUMARO__;
    await expect(new NativeRecorder(config).start()).rejects.toBe("桌面内核不可用");
  });
});
