// Messages between the page and the separation worker, which owns the one inference session.

export type SeparationRequest =
  | { type: "init"; weights: ArrayBuffer }
  /** `samples` holds the left channel followed by the right one. */
  | { type: "separate"; id: number; samples: Float32Array; sampleRate: number }
  | { type: "cancel"; id: number };

export type SeparationReply =
  | { type: "ready"; threads: number | undefined; weightBytes: number; createMs: number }
  | { type: "init-failed"; message: string }
  | { type: "chunk"; id: number; done: number; total: number }
  | {
      type: "done";
      id: number;
      vocals: [Float32Array, Float32Array];
      acc: [Float32Array, Float32Array];
    }
  | { type: "failed"; id: number; message: string };

export const CANCELED = "已取消";
