// The worker's side of loading the model: the bytes from the cache or the file, a session made
// from them, and only then the bytes cached, so a reply that is not the model never sticks.
import { UnusableModelError } from "./htdemucsModel";
import { freeNow } from "./tensors";
import {
  deleteCachedWeights,
  fetchModelWeights,
  nearest,
  readCachedWeights,
  storeCachedWeights,
  type ProgressReport,
} from "./modelWeights";
import type { SeparationReply } from "./separationProtocol";

export interface MadeModel<T> {
  model: T;
  threads: number | undefined;
  createMs: number;
}

export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Posts a report only when its text or percentage differs from the last one. */
function changesOnly(post: (reply: SeparationReply) => void): ProgressReport {
  let last = "";
  return (text, percent) => {
    const key = `${text}|${percent}`;
    if (key === last) return;
    last = key;
    post({ type: "progress", text, percent });
  };
}

/** The made model, or null when the load failed; the page hears every step through `post`. */
export async function loadModel<T>(
  url: string,
  post: (reply: SeparationReply) => void,
  signal: AbortSignal,
  make: (bytes: Uint8Array) => Promise<MadeModel<T>>,
): Promise<T | null> {
  const progress = changesOnly(post);
  try {
    let bytes = await readCachedWeights(url);
    const fromCache = bytes !== null;
    if (!bytes) {
      progress("模型加载中…（首次约 166MB）", 0);
      bytes = await fetchModelWeights(url, progress, signal);
    }
    post({ type: "weights", bytes: bytes.length });
    let made: MadeModel<T>;
    try {
      made = await make(bytes);
    } catch (error) {
      if (fromCache && error instanceof UnusableModelError) await deleteCachedWeights(url);
      throw error;
    }
    const { threads, createMs } = made;
    post({ type: "created", threads, weightBytes: bytes.length, createMs });
    if (!fromCache) {
      await storeCachedWeights(url, bytes, (fraction) =>
        progress(`正在缓存模型 ${nearest(fraction * 100)}%（仅一次）`, 35 + nearest(fraction * 5)),
      );
    }
    // The session holds its own copy of the weights.
    freeNow(bytes);
    post({ type: "ready" });
    return made.model;
  } catch (error) {
    post({ type: "load-failed", message: messageOf(error) });
    return null;
  }
}
