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
  /**
   * Frames [from, to) of the left channel followed by the same of the right one, in a buffer
   * handed over; the worker hands it back with its next "read".
   */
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
  /** `spare` is the buffer of the last "samples", handed back to be filled again. */
  | { type: "read"; id: number; from: number; to: number; spare?: ArrayBuffer }
  | { type: "chunk"; id: number; done: number; total: number }
  /**
   * The MP3 bytes of each stem that the latest finished stretch completed, as a Blob made in the
   * worker: the page gets a handle and no arrays to collect in its heap, which holds the song.
   */
  | { type: "stretch"; id: number; acc: Blob; vocals: Blob }
  | { type: "done"; id: number; acc: StemEnd; vocals: StemEnd }
  | { type: "failed"; id: number; message: string };

/** A stem's last MP3 bytes and the peak of its samples before encoding. */
export interface StemEnd {
  piece: Blob;
  peak: number;
}

/** The stems are kept only as the MP3 files they are saved as. */
export const STEM_KBPS = 320;

export const CANCELED = "已取消";
