import { afterEach, describe, expect, it } from "vitest";
import { audioBufferToMp3, encodeMp3, setMp3WorkerFactory, type Mp3WorkerLike } from "./mp3Export";
import { EncoderMissing, loadEncoderClass } from "./lameWasm";
import type { Mp3Job, Mp3Reply } from "./mp3Protocol";
import { bufferOf } from "./testSupport/fakeAudioBuffer";

/** A worker that answers each job with the given replies, after the job has been posted. */
function fakeWorkers(replies: (job: Mp3Job) => Mp3Reply[]) {
  const jobs: Mp3Job[] = [];
  let terminated = 0;
  const factory = (): Mp3WorkerLike => {
    const worker: Mp3WorkerLike = {
      onmessage: null,
      onerror: null,
      postMessage(job) {
        jobs.push(job);
        queueMicrotask(() => {
          for (const reply of replies(job))
            worker.onmessage?.({ data: reply } as MessageEvent<Mp3Reply>);
        });
      },
      terminate: () => void terminated++,
    };
    return worker;
  };
  setMp3WorkerFactory(factory);
  return { jobs, terminated: () => terminated };
}

afterEach(() => setMp3WorkerFactory(null));

describe("encodeMp3", () => {
  it("fails at once on an empty channel list without starting a worker", async () => {
    const workers = fakeWorkers(() => []);
    await expect(encodeMp3([], 44100)).rejects.toThrow("没有可编码的声道数据");
    expect(workers.jobs).toHaveLength(0);
  });

  it("joins the parts into one MP3 blob, forwards progress and ends the worker", async () => {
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
    expect(workers.terminated()).toBe(1);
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
