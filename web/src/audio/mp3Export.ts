// The page's MP3 writer: constant bit rate, one or two channels, encoded in a worker over the
// LAME port that the page serves as a script of its own.
import { chooseMp3Channels } from "./mp3Blocks";
import type { Mp3Job } from "./mp3Protocol";
import { Mp3WorkerPool, type Mp3WorkerLike } from "./mp3WorkerPool";

export type { Mp3WorkerLike } from "./mp3WorkerPool";

function createWorker(): Mp3WorkerLike {
  return new Worker(new URL("./mp3Worker.ts", import.meta.url));
}

let workers = new Mp3WorkerPool(createWorker);
// A script that could not be loaded stays so for the life of the page: later calls fail at once.
let encoderFailure: Error | null = null;

/** Lets tests run the writer against a fake worker. */
export function setMp3WorkerFactory(factory: (() => Mp3WorkerLike) | null): void {
  workers.close();
  workers = new Mp3WorkerPool(factory ?? createWorker);
  encoderFailure = null;
}

function runJob(
  job: Mp3Job,
  transfer: Transferable[],
  onProgress?: (fraction: number) => void,
): Promise<Blob> {
  return new Promise((resolve, reject) => {
    const pool = workers;
    const worker = pool.take();
    // A worker that failed is ended: its encoder may be left in any state.
    const fail = (error: Error) => {
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      reject(error);
    };
    worker.onmessage = (event) => {
      const reply = event.data;
      if (reply.type === "progress") {
        onProgress?.(reply.fraction);
        return;
      }
      if (reply.type === "done") {
        pool.giveBack(worker);
        resolve(new Blob(reply.parts as BlobPart[], { type: "audio/mpeg" }));
        return;
      }
      const error = new Error(reply.message);
      if (reply.encoderMissing) encoderFailure = error;
      fail(error);
    };
    worker.onerror = (event) => fail(new Error(event.message || "MP3 编码失败"));
    worker.postMessage(job, transfer);
  });
}

const COPY_SLICE = 1 << 20;

/** A copy made in slices with the event loop let in between, so a long song never blocks it. */
async function copyInSlices(channel: Float32Array): Promise<Float32Array> {
  const copy = new Float32Array(channel.length);
  for (let at = 0; at < channel.length; at += COPY_SLICE) {
    copy.set(channel.subarray(at, at + COPY_SLICE), at);
    if (at + COPY_SLICE < channel.length) await new Promise((resolve) => setTimeout(resolve, 0));
  }
  return copy;
}

/** An MP3 of the first one or two channels; the first channel's length is what is encoded. */
export async function encodeMp3(
  channels: readonly Float32Array[],
  sampleRate: number,
  kbps = 320,
  onProgress?: (fraction: number) => void,
): Promise<Blob> {
  if (channels.length === 0) throw new Error("没有可编码的声道数据");
  if (encoderFailure) throw encoderFailure;
  // The caller keeps its arrays: the worker gets copies.
  const copies = await Promise.all(chooseMp3Channels(channels).map(copyInSlices));
  return runJob(
    { channels: copies, sampleRate, kbps },
    copies.map((copy) => copy.buffer),
    onProgress,
  );
}

/** An MP3 of an AudioBuffer at its own rate; channels after the second are ignored. */
export async function audioBufferToMp3(
  buffer: AudioBuffer,
  kbps = 320,
  onProgress?: (fraction: number) => void,
): Promise<Blob> {
  const count = Math.min(2, buffer.numberOfChannels);
  const channels = Array.from({ length: count }, (_, c) => buffer.getChannelData(c));
  return encodeMp3(channels, buffer.sampleRate, kbps, onProgress);
}
