import { afterEach, describe, expect, it, vi } from "vitest";
import { audioBufferToMp3, encodeMp3, setMp3WorkerFactory, type Mp3WorkerLike } from "./mp3Export";
import { EncoderMissing, loadEncoderClass } from "./lameWasm";
import type { Mp3Job, Mp3Reply } from "./mp3Protocol";
import { bufferOf } from "./testSupport/fakeAudioBuffer";

/** Workers that answer each job with the given replies (or crash), after the job has been posted. */
function fakeWorkers(replies: (job: Mp3Job) => Mp3Reply[] | "crash") {
  const jobs: Mp3Job[] = [];
  // Per worker made, in order: the jobs it got and whether it was ended.
  const made: { jobs: number; ended: boolean }[] = [];
  const factory = (): Mp3WorkerLike => {
    const record = { jobs: 0, ended: false };
    made.push(record);
    const worker: Mp3WorkerLike = {
      onmessage: null,
      onerror: null,
      postMessage(job) {
        jobs.push(job);
        record.jobs++;
        queueMicrotask(() => {
          const answer = replies(job);
          if (answer === "crash") {
            worker.onerror?.({ message: "worker crashed" } as ErrorEvent);
            return;
          }
          for (const reply of answer) worker.onmessage?.({ data: reply } as MessageEvent<Mp3Reply>);
        });
      },
      terminate: () => void (record.ended = true),
    };
    return worker;
  };
  setMp3WorkerFactory(factory);
  return { jobs, made, terminated: () => made.filter((w) => w.ended).length };
}

const done: Mp3Reply[] = [{ type: "done", parts: [new Uint8Array([1])] }];

afterEach(() => {
  setMp3WorkerFactory(null);
  vi.useRealTimers();
});

describe("encodeMp3", () => {
  it("fails at once on an empty channel list without starting a worker", async () => {
    const workers = fakeWorkers(() => []);
    await expect(encodeMp3([], 44100)).rejects.toThrow("没有可编码的声道数据");
    expect(workers.jobs).toHaveLength(0);
  });

  it("joins the parts into one MP3 blob, forwards progress and keeps the worker", async () => {
    const workers = fakeWorkers(() => [
      { type: "progress", fraction: 0.5 },
      { type: "progress", fraction: 1 },
      { type: "done", parts: [new Uint8Array([1, 2]), new Uint8Array([3])] },
    ]);
    const progress: number[] = [];
    const left = new Float32Array([0.1, 0.2]);
    const blob = await encodeMp3([left, left, left], 48000, 128, (f) => progress.push(f));
    expect(blob.type).toBe("audio/mpeg");
    expect(Array.from(new Uint8Array(await blob.arrayBuffer()))).toEqual([1, 2, 3]);
    expect(progress).toEqual([0.5, 1]);
    expect(workers.jobs[0].channels).toHaveLength(2);
    expect(workers.jobs[0]).toMatchObject({ sampleRate: 48000, kbps: 128 });
    expect(workers.terminated()).toBe(0);
    // The caller's own samples are untouched by the hand-over.
    expect(left[1]).toBeCloseTo(0.2);
    expect(workers.jobs[0].channels[0]).not.toBe(left);
  });

  it("remembers a script that failed to load and fails later calls without a new worker", async () => {
    // The worker's answer when the encoder's own loader fails: here no script is served.
    const thrown = await loadEncoderClass().then(
      () => null,
      (error: unknown) => error,
    );
    expect(thrown).toBeInstanceOf(EncoderMissing);
    const workers = fakeWorkers(() => [
      { type: "error", message: (thrown as Error).message, encoderMissing: true },
    ]);
    const one = [new Float32Array(4)];
    await expect(encodeMp3(one, 44100)).rejects.toThrow("MP3 编码器脚本加载失败");
    await expect(encodeMp3(one, 44100)).rejects.toThrow("MP3 编码器脚本加载失败");
    expect(workers.jobs).toHaveLength(1);
  });

  it("does not remember an encoding error", async () => {
    const workers = fakeWorkers(() => [{ type: "error", message: "boom", encoderMissing: false }]);
    await expect(encodeMp3([new Float32Array(4)], 44100)).rejects.toThrow("boom");
    await expect(encodeMp3([new Float32Array(4)], 44100)).rejects.toThrow("boom");
    expect(workers.jobs).toHaveLength(2);
  });
});

describe("the writer's workers", () => {
  const one = () => [new Float32Array(4)];

  it("gives the next encoding the worker of the last one and ends it after a minute idle", async () => {
    vi.useFakeTimers();
    const workers = fakeWorkers(() => done);
    await encodeMp3(one(), 44100);
    vi.advanceTimersByTime(59_000);
    await encodeMp3(one(), 44100);
    expect(workers.made).toEqual([{ jobs: 2, ended: false }]);
    vi.advanceTimersByTime(59_999);
    expect(workers.terminated()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(workers.terminated()).toBe(1);
    await encodeMp3(one(), 44100);
    expect(workers.made.map((w) => w.jobs)).toEqual([2, 1]);
  });

  it.each([
    {
      name: "an error reply",
      failure: [{ type: "error", message: "boom", encoderMissing: false }] as Mp3Reply[],
      message: "boom",
    },
    { name: "a crash", failure: "crash" as const, message: "worker crashed" },
  ])("ends the worker after $name and gives the next encoding a new one", async (c) => {
    let first = true;
    const workers = fakeWorkers(() => {
      if (!first) return done;
      first = false;
      return c.failure;
    });
    await expect(encodeMp3(one(), 44100)).rejects.toThrow(c.message);
    expect(workers.made).toEqual([{ jobs: 1, ended: true }]);
    await encodeMp3(one(), 44100);
    expect(workers.made).toEqual([
      { jobs: 1, ended: true },
      { jobs: 1, ended: false },
    ]);
  });

  it("runs encodings at once in workers of their own and keeps at most three idle", async () => {
    const workers = fakeWorkers(() => done);
    await Promise.all(Array.from({ length: 4 }, () => encodeMp3(one(), 44100)));
    expect(workers.made.map((w) => w.jobs)).toEqual([1, 1, 1, 1]);
    expect(workers.terminated()).toBe(1);
    await Promise.all(Array.from({ length: 3 }, () => encodeMp3(one(), 44100)));
    expect(workers.made).toHaveLength(4);
  });
});

describe("audioBufferToMp3", () => {
  it("encodes the first two channels at the buffer's own rate", async () => {
    const workers = fakeWorkers(() => [{ type: "done", parts: [] }]);
    const buffer = bufferOf(
      22050,
      [0, 0, 0, 0, 0],
      [0.25, 0.25, 0.25, 0.25, 0.25],
      [1, 1, 1, 1, 1],
    );
    await audioBufferToMp3(buffer);
    const job = workers.jobs[0];
    expect(job).toMatchObject({ sampleRate: 22050, kbps: 320 });
    expect(job.channels.map((c) => Array.from(c))).toEqual([
      [0, 0, 0, 0, 0],
      [0.25, 0.25, 0.25, 0.25, 0.25],
    ]);
  });
});
