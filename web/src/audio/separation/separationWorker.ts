// Runs the separation off the page's thread: reading and caching the model, the session, the
// pipeline and the stem sums. The page stays responsive however long any of it takes.
import { separateStems, type SongReader } from "./applyModel";
import { HtdemucsModel } from "./htdemucsModel";
import { loadModel, messageOf } from "./modelLoad";
import { getOrtRuntime } from "./ortRuntime";
import { accompanimentAndVocals } from "./stemMixdown";
import { CANCELED, type SeparationReply, type SeparationRequest } from "./separationProtocol";

interface WorkerScope {
  postMessage(message: SeparationReply, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<SeparationRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
const post = (reply: SeparationReply) => scope.postMessage(reply);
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

/** The page's song, a stretch at a time, so the worker never holds all of it. */
function songOfPage(id: number, frames: number): SongReader {
  return {
    channels: 2,
    length: frames,
    read: (from, to) =>
      new Promise((resolve) => {
        pendingReads.set(id, (samples) =>
          resolve({ window: { data: samples, shape: [1, 2, to - from] }, start: from }),
        );
        post({ type: "read", id, from, to });
      }),
  };
}

async function separate(id: number, frames: number, sampleRate: number) {
  try {
    const current = model;
    if (!current) throw new Error("推理引擎未就绪");
    const stopIfCanceled = () => {
      if (canceled.has(id)) throw new Error(CANCELED);
    };
    // Before each segment the worker lets a waiting cancel message in.
    const twoStems = accompanimentAndVocals(current, async () => {
      await letMessagesIn();
      stopIfCanceled();
    });
    const stems = await separateStems(
      twoStems,
      songOfPage(id, frames),
      sampleRate,
      (done, total) => {
        stopIfCanceled();
        post({ type: "chunk", id, done, total });
      },
    );
    // Both stems are views into one buffer holding exactly this song's four channels.
    const [accL, accR] = stems.get("accompaniment")!.channelData;
    const [vocL, vocR] = stems.get("vocals")!.channelData;
    scope.postMessage({ type: "done", id, vocals: [vocL, vocR], acc: [accL, accR] }, [
      accL.buffer as ArrayBuffer,
    ]);
  } catch (error) {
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
