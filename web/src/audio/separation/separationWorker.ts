// Runs the separation off the page's thread: reading and caching the model, the session, the
// pipeline and the stem sums. The page stays responsive however long any of it takes.
import { sharedEncoderClass } from "../lameWasm";
import { overlapAddStretches, type SongReader } from "./applyModel";
import { HtdemucsModel } from "./htdemucsModel";
import { loadModel, messageOf } from "./modelLoad";
import { getOrtRuntime } from "./ortRuntime";
import { accompanimentAndVocals } from "./stemMixdown";
import {
  CANCELED,
  STEM_KBPS,
  type SeparationReply,
  type SeparationRequest,
} from "./separationProtocol";
import { StemMp3Writer } from "./stemMp3";

interface WorkerScope {
  postMessage(message: SeparationReply, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<SeparationRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
const post = (reply: SeparationReply, transfer: Transferable[] = []) =>
  scope.postMessage(reply, transfer);
let model: HtdemucsModel | null = null;
let loadAbort: AbortController | null = null;
const canceled = new Set<number>();
/** Each song's answer to its stretch asked for last. */
const pendingReads = new Map<number, (samples: Float32Array) => void>();

/** Lets a waiting cancel message in between two segments. */
const letMessagesIn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function makeModel(bytes: Uint8Array) {
  const ort = await getOrtRuntime();
  const started = performance.now();
  const made = await HtdemucsModel.init(bytes, ["wasm"]);
  return {
    model: made,
    threads: ort.env.wasm.numThreads,
    createMs: Math.round(performance.now() - started),
  };
}

async function load(url: string) {
  loadAbort = new AbortController();
  model = await loadModel(url, post, loadAbort.signal, makeModel);
  loadAbort = null;
}

/** Held until the worker ends, however it ends; the page waits on the same lock. */
function holdLock(name: string) {
  void navigator.locks.request(name, () => {
    post({ type: "watching" });
    return new Promise<never>(() => undefined);
  });
}

/**
 * The page's song, a stretch at a time, so the worker never holds all of it. A stretch lasts
 * until the next read, which hands its buffer back to the page: neither side makes a new one.
 */
function songOfPage(id: number, frames: number): SongReader {
  let held: Float32Array | null = null;
  return {
    channels: 2,
    length: frames,
    read: (from, to) =>
      new Promise((resolve) => {
        pendingReads.set(id, (samples) => {
          held = samples;
          resolve({ window: { data: samples, shape: [1, 2, to - from] }, start: from });
        });
        const spare = held?.buffer as ArrayBuffer | undefined;
        held = null;
        post({ type: "read", id, from, to, spare }, spare ? [spare] : []);
      }),
  };
}

/** The bytes written since the last call, as a Blob of their own. */
const pieceOf = (writer: StemMp3Writer) => new Blob([writer.take() as BlobPart]);

async function separate(id: number, frames: number, sampleRate: number) {
  const writers: StemMp3Writer[] = [];
  try {
    const current = model;
    if (!current) throw new Error("推理引擎未就绪");
    const stopIfCanceled = () => {
      if (canceled.has(id)) throw new Error(CANCELED);
    };
    const Encoder = await sharedEncoderClass();
    const acc = new StemMp3Writer(new Encoder(2, sampleRate, STEM_KBPS));
    writers.push(acc);
    const vocals = new StemMp3Writer(new Encoder(2, sampleRate, STEM_KBPS));
    writers.push(vocals);
    // Before each segment the worker lets a waiting cancel message in.
    const twoStems = accompanimentAndVocals(current, async () => {
      await letMessagesIn();
      stopIfCanceled();
    });
    await overlapAddStretches(
      twoStems,
      songOfPage(id, frames),
      (done, total) => {
        stopIfCanceled();
        post({ type: "chunk", id, done, total });
      },
      0.25,
      ({ data, shape }) => {
        // Rows: accompaniment left and right, then vocals left and right.
        const n = shape[3];
        const row = (r: number) => data.subarray(r * n, (r + 1) * n);
        acc.write(row(0), row(1));
        vocals.write(row(2), row(3));
        post({ type: "stretch", id, acc: pieceOf(acc), vocals: pieceOf(vocals) });
      },
    );
    writers.splice(0).forEach((writer) => writer.finish());
    post({
      type: "done",
      id,
      acc: { piece: pieceOf(acc), peak: acc.peak.value },
      vocals: { piece: pieceOf(vocals), peak: vocals.peak.value },
    });
  } catch (error) {
    // A stream given up on still frees its encoder.
    writers.forEach((writer) => writer.finish());
    post({ type: "failed", id, message: messageOf(error) });
  } finally {
    canceled.delete(id);
    pendingReads.delete(id);
  }
}

scope.onmessage = (event) => {
  const request = event.data;
  if (request.type === "watch") holdLock(request.lock);
  else if (request.type === "load") void load(request.url);
  else if (request.type === "cancel-load") loadAbort?.abort();
  else if (request.type === "separate") {
    void separate(request.id, request.frames, request.sampleRate);
  } else if (request.type === "samples") {
    pendingReads.get(request.id)?.(request.samples);
    pendingReads.delete(request.id);
  } else canceled.add(request.id);
};
