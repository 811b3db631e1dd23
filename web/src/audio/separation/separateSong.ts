// The page's side of the separation: the one session in its worker, loaded with progress texts,
// and a song turned into vocals and accompaniment with cancellation. A worker that ends fails
// what it was doing, and the next call starts a new one.
import { startCreationProgress } from "./creationProgress";
import { modelUrl } from "./modelLocation";
import { nearest, type ProgressReport } from "./modelWeights";
import {
  CANCELED,
  type SeparationReply,
  type SeparationRequest,
  type StemEnd,
} from "./separationProtocol";

export const SESSION_TIMEOUT_MS = 300_000;
export const WORKER_STOPPED = "推理引擎意外停止";
const SESSION_TIMEOUT = "推理引擎初始化超时";

/** A stereo stem as its MP3 file, and the peak of its samples before encoding. */
export interface SeparatedStem {
  mp3: Blob;
  peak: number;
}

export interface SeparationResult {
  vocals: SeparatedStem;
  acc: SeparatedStem;
}

export interface SeparationWorkerLike {
  onmessage: ((event: MessageEvent<SeparationReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  postMessage(message: SeparationRequest, transfer?: Transferable[]): void;
  terminate(): void;
}

function createWorker(): SeparationWorkerLike {
  return new Worker(new URL("./separationWorker.ts", import.meta.url), { type: "module" });
}

let workerFactory: () => SeparationWorkerLike = createWorker;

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

interface Listener {
  reply(reply: SeparationReply): void;
  stopped(text: string): void;
}

/** A stem's MP3 gathered as its pieces arrive, each already a Blob. */
class StemParts {
  private readonly pieces: Blob[] = [];

  add(piece: Blob) {
    this.pieces.push(piece);
  }

  end({ piece, peak }: StemEnd): SeparatedStem {
    this.add(piece);
    return { mp3: new Blob(this.pieces, { type: "audio/mpeg" }), peak };
  }
}

/** One worker and what waits on it; `onStop` runs once when it ends, however it ends. */
class SessionWorker {
  private readonly listeners = new Set<Listener>();
  private readonly unwatch = new AbortController();
  private nextId = 0;
  private ended = false;
  private stretch = new Float32Array(0);

  constructor(
    private readonly worker: SeparationWorkerLike,
    private readonly onStop: (session: SessionWorker) => void,
  ) {
    const lock = `lumaro-separation-${Math.random().toString(36).slice(2)}-${Date.now()}`;
    worker.onmessage = (event) => {
      const reply = event.data;
      if (reply.type === "watching") this.watch(lock);
      else for (const listener of [...this.listeners]) listener.reply(reply);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      this.stop(event.message ? `${WORKER_STOPPED}：${event.message}` : WORKER_STOPPED);
    };
    worker.onmessageerror = () => this.stop(WORKER_STOPPED);
    if (typeof navigator !== "undefined" && navigator.locks) {
      worker.postMessage({ type: "watch", lock });
    }
  }

  /** The worker's lock comes free only when the worker has ended: terminated, closed or crashed. */
  private watch(lock: string) {
    navigator.locks
      .request(lock, { signal: this.unwatch.signal }, () => this.stop(WORKER_STOPPED))
      .catch(() => undefined);
  }

  /** Ends the worker; everything waiting on it fails with `text`. */
  stop(text: string) {
    if (this.ended) return;
    this.ended = true;
    this.unwatch.abort();
    this.worker.terminate();
    this.onStop(this);
    for (const listener of [...this.listeners]) listener.stopped(text);
    this.listeners.clear();
  }

  /**
   * Replies are handled one after another, each after the previous one's wait, so the texts
   * keep their order. `handle` returns true when the exchange has ended.
   */
  private exchange(
    handle: (reply: SeparationReply) => boolean | Promise<boolean>,
    stopped: (text: string) => void,
  ): void {
    let steps = Promise.resolve();
    let over = false;
    const listener: Listener = {
      reply: (reply) => {
        steps = steps.then(async () => {
          if (!over && (await handle(reply))) finish();
        });
      },
      stopped: (text) => {
        steps = steps.then(() => {
          if (over) return;
          finish();
          stopped(text);
        });
      },
    };
    const finish = () => {
      over = true;
      this.listeners.delete(listener);
    };
    this.listeners.add(listener);
  }

  load(url: string, progress: ProgressReport, signal?: AbortSignal): Promise<void> {
    return new Promise((resolve, reject) => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      let creating = false;
      let stopCreation: (() => number) | null = null;
      // The bar never runs back once the creation has moved it on.
      let floor = 0;
      // The engine cannot be stopped inside its creation but its worker can: the next call
      // starts afresh. Before it, only the read is under way, and it stops by itself.
      const onAbort = () => {
        if (creating) this.stop(CANCELED);
        else this.worker.postMessage({ type: "cancel-load" });
      };
      signal?.addEventListener("abort", onAbort, { once: true });
      const endCreation = () => {
        if (stopCreation) floor = stopCreation();
        stopCreation = null;
      };
      const settle = () => {
        clearTimeout(timer);
        endCreation();
        signal?.removeEventListener("abort", onAbort);
      };
      this.exchange(
        async (reply) => {
          switch (reply.type) {
            case "progress":
              progress(
                reply.text,
                reply.percent === undefined ? undefined : Math.max(floor, reply.percent),
              );
              return false;
            case "weights":
              creating = true;
              // A read that ended just as it was cancelled goes no further.
              if (signal?.aborted) {
                this.stop(CANCELED);
                return false;
              }
              // An abandoned creation is stopped with its worker; the next call starts afresh.
              timer = setTimeout(() => this.stop(SESSION_TIMEOUT), SESSION_TIMEOUT_MS);
              progress(`模型就绪（${nearest(reply.bytes / 1048576)} MB）· 初始化推理引擎…`, 30);
              // The view renders after the report, so a frame after that one shows the text.
              await yieldToUi();
              await yieldToUi();
              stopCreation = startCreationProgress(progress);
              return false;
            case "created":
              creating = false;
              clearTimeout(timer);
              endCreation();
              console.log("[sep] weights ready", reply.weightBytes, "threads=", reply.threads);
              console.log("[sep] session created in", reply.createMs, "ms");
              return false;
            case "ready":
              settle();
              resolve();
              return true;
            case "load-failed":
              settle();
              reject(new Error(reply.message));
              return true;
            default:
              return false;
          }
        },
        (text) => {
          settle();
          reject(new Error(text));
        },
      );
      this.worker.postMessage({ type: "load", url });
    });
  }

  separate(
    left: Float32Array,
    right: Float32Array,
    sampleRate: number,
    onChunk: (done: number, total: number) => void,
    signal?: AbortSignal,
  ): Promise<SeparationResult> {
    const id = ++this.nextId;
    const acc = new StemParts();
    const vocals = new StemParts();
    return new Promise((resolve, reject) => {
      const onAbort = () => this.worker.postMessage({ type: "cancel", id });
      signal?.addEventListener("abort", onAbort, { once: true });
      const settle = () => signal?.removeEventListener("abort", onAbort);
      this.exchange(
        (reply) => {
          if (!("id" in reply) || reply.id !== id) return false;
          if (reply.type === "read") {
            if (reply.spare) this.stretch = new Float32Array(reply.spare);
            this.sendSamples(id, left, right, reply.from, reply.to);
            return false;
          }
          if (reply.type === "chunk") {
            onChunk(reply.done, reply.total);
            return false;
          }
          if (reply.type === "stretch") {
            acc.add(reply.acc);
            vocals.add(reply.vocals);
            return false;
          }
          settle();
          if (reply.type === "done") {
            resolve({ vocals: vocals.end(reply.vocals), acc: acc.end(reply.acc) });
          } else if (reply.type === "failed") {
            reject(new Error(reply.message));
          }
          return true;
        },
        (text) => {
          settle();
          reject(new Error(text));
        },
      );
      const frames = left.length;
      this.worker.postMessage({ type: "separate", id, frames, sampleRate });
    });
  }

  /**
   * A copy of the stretch for the worker, both channels in a row, in one buffer that goes back
   * and forth: a new array each time kept the page's collector busy for tens of ms a segment, and
   * a copied message left one behind in the worker. The caller's arrays stay as they are.
   */
  private sendSamples(
    id: number,
    left: Float32Array,
    right: Float32Array,
    from: number,
    to: number,
  ) {
    const frames = to - from;
    if (this.stretch.length < 2 * frames) this.stretch = new Float32Array(2 * frames);
    const samples = this.stretch.subarray(0, 2 * frames);
    samples.set(left.subarray(from, to));
    samples.set(right.subarray(from, to), frames);
    this.worker.postMessage({ type: "samples", id, samples }, [samples.buffer as ArrayBuffer]);
  }
}

let ready: SessionWorker | null = null;
let loading: Promise<SessionWorker> | null = null;

async function loadSession(progress: ProgressReport, signal?: AbortSignal): Promise<SessionWorker> {
  progress("正在解析模型路径…", 0);
  const url = new URL(await modelUrl(), location.href).href;
  const session = new SessionWorker(workerFactory(), (ended) => {
    if (ready === ended) ready = null;
  });
  try {
    await session.load(url, progress, signal);
  } catch (error) {
    session.stop(WORKER_STOPPED);
    throw error;
  }
  return session;
}

/** The ready session; concurrent callers share one loading, seen only by the first. */
export function getSeparationSession(
  progress: ProgressReport,
  signal?: AbortSignal,
): Promise<SessionWorker> {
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

/**
 * The ready session, loaded with its texts when there is none yet. A caller may have it made
 * before it holds a song, so the loading's peak of memory never meets the song's.
 */
export async function prepareSeparation(
  progress: ProgressReport,
  signal?: AbortSignal,
): Promise<SessionWorker> {
  if (signal?.aborted) throw new Error(CANCELED);
  const session = await getSeparationSession(progress, signal);
  if (signal?.aborted) throw new Error(CANCELED);
  return session;
}

export async function separateSong(
  left: Float32Array,
  right: Float32Array,
  sampleRate: number,
  progress: ProgressReport,
  signal?: AbortSignal,
): Promise<SeparationResult> {
  const session = await prepareSeparation(progress, signal);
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
  if (signal?.aborted) throw new Error(CANCELED);
  progress("合成双轨…", 95);
  progress("合成双轨…", 100);
  return result;
}

/** Lets tests run the page's side against a fake worker; forgets any session. */
export function setSeparationWorkerFactory(factory: (() => SeparationWorkerLike) | null): void {
  workerFactory = factory ?? createWorker;
  ready?.stop(WORKER_STOPPED);
  ready = null;
  loading = null;
}
