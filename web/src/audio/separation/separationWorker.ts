// Runs the separation off the page's thread: the session, the pipeline and the stem sums. The
// page stays responsive however long the model takes per segment.
import { applyModel } from "./applyModel";
import { HtdemucsModel } from "./htdemucsModel";
import { getOrtRuntime } from "./ortRuntime";
import { accompanimentAndVocals } from "./stemMixdown";
import { CANCELED, type SeparationReply, type SeparationRequest } from "./separationProtocol";

interface WorkerScope {
  postMessage(message: SeparationReply, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent<SeparationRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;
let model: HtdemucsModel | null = null;
const canceled = new Set<number>();

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Lets a waiting cancel message in between two segments. */
const letMessagesIn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function init(weights: ArrayBuffer) {
  try {
    const ort = await getOrtRuntime();
    const started = performance.now();
    model = await HtdemucsModel.init(new Uint8Array(weights), ["wasm"]);
    scope.postMessage({
      type: "ready",
      threads: ort.env.wasm.numThreads,
      weightBytes: weights.byteLength,
      createMs: Math.round(performance.now() - started),
    });
  } catch (error) {
    scope.postMessage({ type: "init-failed", message: messageOf(error) });
  }
}

async function separate(id: number, samples: Float32Array, sampleRate: number) {
  const n = samples.length / 2;
  const left = samples.subarray(0, n);
  const right = samples.subarray(n);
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
    const stems = await applyModel(
      twoStems,
      { channelData: [left, right], sampleRate },
      (done, total) => {
        stopIfCanceled();
        scope.postMessage({ type: "chunk", id, done, total });
      },
    );
    // Both stems are views into one buffer holding exactly this song's four channels.
    const [accL, accR] = stems.get("accompaniment")!.channelData;
    const [vocL, vocR] = stems.get("vocals")!.channelData;
    scope.postMessage({ type: "done", id, vocals: [vocL, vocR], acc: [accL, accR] }, [
      accL.buffer as ArrayBuffer,
    ]);
  } catch (error) {
    scope.postMessage({ type: "failed", id, message: messageOf(error) });
  } finally {
    canceled.delete(id);
  }
}

scope.onmessage = (event) => {
  const request = event.data;
  if (request.type === "init") void init(request.weights);
  else if (request.type === "separate") {
    void separate(request.id, request.samples, request.sampleRate);
  } else canceled.add(request.id);
};
