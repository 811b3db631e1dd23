// Messages between the page and the separation worker, which reads and caches the model's bytes
// and owns the one inference session.

export type SeparationRequest =
  /** `lock` names a Web Lock the worker holds for its whole life, so the page sees it end. */
  | { type: "watch"; lock: string }
  /** `url` is absolute. */
  | { type: "load"; url: string }
  | { type: "cancel-load" }
  /** The song stays with the page, which sends each stretch the worker asks for with "read". */
  | { type: "separate"; id: number; frames: number; sampleRate: number }
  /** Frames [from, to) of the left channel followed by the same of the right one. */
  | { type: "samples"; id: number; samples: Float32Array }
  | { type: "cancel"; id: number };

export type SeparationReply =
  /** The worker holds the lock named by "watch". */
  | { type: "watching" }
  | { type: "progress"; text: string; percent?: number }
  | { type: "weights"; bytes: number }
  | { type: "created"; threads: number | undefined; weightBytes: number; createMs: number }
  | { type: "ready" }
  | { type: "load-failed"; message: string }
  | { type: "read"; id: number; from: number; to: number }
  | { type: "chunk"; id: number; done: number; total: number }
  | {
      type: "done";
      id: number;
      vocals: [Float32Array, Float32Array];
      acc: [Float32Array, Float32Array];
    }
  | { type: "failed"; id: number; message: string };

export const CANCELED = "已取消";
