// The page's side of the separation: the model's bytes, the one session in its worker, and a
// song turned into vocals and accompaniment with progress texts and cancellation.
import {
  fetchModelWeights,
  modelUrl,
  nearest,
  readCachedWeights,
  storeCachedWeights,
  type ProgressReport,
} from "./modelWeights";
import { CANCELED, type SeparationReply, type SeparationRequest } from "./separationProtocol";

export const SESSION_TIMEOUT_MS = 300_000;

export interface StemPair {
  left: Float32Array;
  right: Float32Array;
}

export interface SeparationResult {
  vocals: StemPair;
  acc: StemPair;
}

export interface SeparationWorkerLike {
  onmessage: ((event: MessageEvent<SeparationReply>) => void) | null;
  postMessage(message: SeparationRequest, transfer?: Transferable[]): void;
  terminate(): void;
}

function createWorker(): SeparationWorkerLike {
  return new Worker(new URL("./separationWorker.ts", import.meta.url), { type: "module" });
}

let workerFactory: () => SeparationWorkerLike = createWorker;

export function withTimeout<T>(promise: Promise<T>, ms: number, text: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(text)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

/** The next animation frame or 50 ms, whichever comes first. */
export function yieldToUi(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== "function") {
      setTimeout(resolve, 0);
      return;
    }
    const timer = setTimeout(resolve, 50);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

/** The worker that holds the ready session, with the replies of its jobs routed by id. */
class SessionHandle {
  private readonly jobs = new Map<number, (reply: SeparationReply) => void>();
  private nextId = 0;

  constructor(readonly worker: SeparationWorkerLike) {
    worker.onmessage = (event) => {
      const reply = event.data;
      if ("id" in reply) this.jobs.get(reply.id)?.(reply);
    };
  }

  separate(
    left: Float32Array,
    right: Float32Array,
    sampleRate: number,
    onChunk: (done: number, total: number) => void,
    signal?: AbortSignal,
  ): Promise<SeparationResult> {
    const id = ++this.nextId;
    return new Promise((resolve, reject) => {
      const onAbort = () => this.worker.postMessage({ type: "cancel", id });
      signal?.addEventListener("abort", onAbort, { once: true });
      this.jobs.set(id, (reply) => {
        if (reply.type === "chunk") {
          onChunk(reply.done, reply.total);
          return;
        }
        this.jobs.delete(id);
        signal?.removeEventListener("abort", onAbort);
        if (reply.type === "done") {
          const [vl, vr] = reply.vocals;
          const [al, ar] = reply.acc;
          resolve({ vocals: { left: vl, right: vr }, acc: { left: al, right: ar } });
        } else if (reply.type === "failed") {
          reject(new Error(reply.message));
        }
      });
      // One copy for the worker, both channels in a row; the caller's arrays stay as they are.
      const samples = new Float32Array(2 * left.length);
      samples.set(left);
      samples.set(right.subarray(0, left.length), left.length);
      this.worker.postMessage({ type: "separate", id, samples, sampleRate }, [samples.buffer]);
    });
  }
}

let ready: SessionHandle | null = null;
let loading: Promise<SessionHandle> | null = null;

function startSession(weights: Uint8Array): Promise<SessionHandle> {
  const worker = workerFactory();
  const created = new Promise<SessionHandle>((resolve, reject) => {
    worker.onmessage = (event) => {
      const reply = event.data;
      if (reply.type === "ready") {
        console.log("[sep] weights ready", reply.weightBytes, "threads=", reply.threads);
        console.log("[sep] session created in", reply.createMs, "ms");
        resolve(new SessionHandle(worker));
      } else if (reply.type === "init-failed") {
        reject(new Error(reply.message));
      }
    };
  });
  const buffer = weights.buffer as ArrayBuffer;
  worker.postMessage({ type: "init", weights: buffer }, [buffer]);
  // An abandoned creation is stopped with its worker, and the next call starts afresh.
  return withTimeout(created, SESSION_TIMEOUT_MS, "推理引擎初始化超时").catch((error) => {
    worker.terminate();
    throw error;
  });
}

async function loadSession(progress: ProgressReport, signal?: AbortSignal): Promise<SessionHandle> {
  progress("正在解析模型路径…", 0);
  const url = await modelUrl();
  let bytes = await readCachedWeights(url);
  if (!bytes) {
    progress("模型加载中…（首次约 166MB）", 0);
    bytes = await fetchModelWeights(url, progress, signal);
    await storeCachedWeights(url, bytes);
  }
  progress(`模型就绪（${nearest(bytes.length / 1048576)} MB）· 初始化推理引擎…`, 30);
  await yieldToUi();
  progress("初始化推理引擎…", 35);
  return startSession(bytes);
}

/** The ready session; concurrent callers share one loading, seen only by the first. */
export function getSeparationSession(
  progress: ProgressReport,
  signal?: AbortSignal,
): Promise<SessionHandle> {
  if (ready) return Promise.resolve(ready);
  loading ??= loadSession(progress, signal).then(
    (session) => {
      ready = session;
      loading = null;
      return session;
    },
    (error) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

export async function separateSong(
  left: Float32Array,
  right: Float32Array,
  sampleRate: number,
  progress: ProgressReport,
  signal?: AbortSignal,
): Promise<SeparationResult> {
  const stopIfAborted = () => {
    if (signal?.aborted) throw new Error(CANCELED);
  };
  stopIfAborted();
  const session = await getSeparationSession(progress, signal);
  stopIfAborted();
  const result = await session.separate(
    left,
    right,
    sampleRate,
    (done, total) => {
      const fraction = total === 0 ? 0 : done / total;
      progress(
        `AI 推理中 ${done}/${total}（${nearest(fraction * 100)}%）`,
        Math.min(95, 40 + nearest(fraction * 55)),
      );
    },
    signal,
  );
  stopIfAborted();
  progress("合成双轨…", 95);
  progress("合成双轨…", 100);
  return result;
}

/** Lets tests run the page's side against a fake worker; forgets any session. */
export function setSeparationWorkerFactory(factory: (() => SeparationWorkerLike) | null): void {
  workerFactory = factory ?? createWorker;
  ready?.worker.terminate();
  ready = null;
  loading = null;
}
