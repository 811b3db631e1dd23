// MP3 workers kept between encodings: a worker's first stream compiles the encoder (about an
// eighth of its processor time in WebKit), so a batch of exports reuses idle workers, and an idle
// one is ended after a while so that it holds no memory for nothing.
import type { Mp3Job, Mp3Reply } from "./mp3Protocol";

export interface Mp3WorkerLike {
  onmessage: ((event: MessageEvent<Mp3Reply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(job: Mp3Job, transfer: Transferable[]): void;
  terminate(): void;
}

/** How long an idle worker is kept for the next encoding. */
export const MP3_WORKER_IDLE_MS = 60_000;
/** At most as many idle workers as the conversion view runs encodings at once. */
const MAX_IDLE_WORKERS = 3;

interface IdleWorker {
  worker: Mp3WorkerLike;
  timer: ReturnType<typeof setTimeout>;
}

export class Mp3WorkerPool {
  private readonly idle: IdleWorker[] = [];

  constructor(private readonly create: () => Mp3WorkerLike) {}

  /** An idle worker, or a new one. */
  take(): Mp3WorkerLike {
    const kept = this.idle.pop();
    if (!kept) return this.create();
    clearTimeout(kept.timer);
    return kept.worker;
  }

  /** A worker whose encoding ended well, kept for the next one. */
  giveBack(worker: Mp3WorkerLike): void {
    worker.onmessage = null;
    worker.onerror = null;
    if (this.idle.length >= MAX_IDLE_WORKERS) {
      worker.terminate();
      return;
    }
    const entry: IdleWorker = {
      worker,
      timer: setTimeout(() => {
        this.idle.splice(this.idle.indexOf(entry), 1);
        worker.terminate();
      }, MP3_WORKER_IDLE_MS),
    };
    this.idle.push(entry);
  }

  /** Ends every idle worker. */
  close(): void {
    for (const { worker, timer } of this.idle.splice(0)) {
      clearTimeout(timer);
      worker.terminate();
    }
  }
}
