// The model's bytes: read from its file with progress, a time-out and cancellation, or from the
// persistent cache; a reply that is plainly not the model is refused. Runs in the worker.
import { CANCELED } from "./separationProtocol";
import { freeNow } from "./tensors";

export type ProgressReport = (text: string, percent?: number) => void;

export const MODEL_CACHE = "ov-demucs-weights";
export const READ_TIMEOUT_MS = 300_000;
export const MODEL_MISSING = "未找到分离模型 models/htdemucs.onnx";

const CACHE_PIECE = 1 << 20;
const LESS_THAN = 0x3c;
const WHITESPACE = new Set([0x09, 0x0a, 0x0d, 0x20]);

/** Nearest whole number, halves upward. */
export const nearest = (x: number) => Math.floor(x + 0.5);

/**
 * The cache key of a model address. Some web views take only https keys, so every address is
 * kept under one fixed pseudo-address of its own.
 */
export function cacheKey(url: string): string {
  const absolute = new URL(url, location.href).href;
  return `https://model-cache.invalid/${encodeURIComponent(absolute)}`;
}

/**
 * A web page or nothing where the model should be: servers that answer every unknown address
 * with the app's own page do so with 200. The model is binary and never starts with "<".
 */
export function plainlyNotModel(contentType: string | null, head: Uint8Array): boolean {
  return isPageType(contentType) || startsLikePage(head);
}

const isPageType = (contentType: string | null) => /\btext\/html\b/i.test(contentType ?? "");

function startsLikePage(head: Uint8Array): boolean {
  let i = 0;
  while (i < head.length && WHITESPACE.has(head[i])) i++;
  return head.length === 0 || head[i] === LESS_THAN;
}

/**
 * The whole body in one buffer, sized up front when the reply gives its length, so the pieces
 * are never held twice. `onRead` (bytes so far, length or 0) follows every piece.
 */
export async function readModelBody(
  response: Response,
  onRead?: (received: number, total: number) => void,
): Promise<Uint8Array> {
  const type = response.headers.get("content-type");
  const total = Number(response.headers.get("content-length")) || 0;
  if (isPageType(type)) {
    void response.body?.cancel();
    throw new Error(MODEL_MISSING);
  }
  if (!response.body) {
    const whole = new Uint8Array(await response.arrayBuffer());
    if (startsLikePage(whole)) throw new Error(MODEL_MISSING);
    return whole;
  }
  const reader = response.body.getReader();
  let buffer = new Uint8Array(total > 0 ? total : 1 << 20);
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (received === 0 && startsLikePage(value)) {
      void reader.cancel();
      throw new Error(MODEL_MISSING);
    }
    if (received + value.length > buffer.length) {
      const larger = new Uint8Array(Math.max(2 * buffer.length, received + value.length));
      larger.set(buffer.subarray(0, received));
      buffer = larger;
    }
    buffer.set(value, received);
    received += value.length;
    // The pieces add up to the whole model: left to the collector, they could meet the first
    // song's peak of memory.
    if (value.byteOffset === 0 && value.byteLength === value.buffer.byteLength) freeNow(value);
    onRead?.(received, total);
  }
  if (received === 0) throw new Error(MODEL_MISSING);
  return received === buffer.length ? buffer : buffer.subarray(0, received);
}

export async function fetchModelWeights(
  url: string,
  progress: ProgressReport,
  signal?: AbortSignal,
): Promise<Uint8Array> {
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, READ_TIMEOUT_MS);
  const onAbort = () => controller.abort();
  signal?.addEventListener("abort", onAbort, { once: true });
  try {
    if (signal?.aborted) throw new Error(CANCELED);
    const response = await fetch(url, { signal: controller.signal });
    if (!response.ok) throw new Error(`模型文件加载失败（HTTP ${response.status}）`);
    return await readModelBody(response, (received, total) => {
      if (total > 0) {
        progress(
          `模型首次下载 ${nearest((received / total) * 100)}%（仅一次）`,
          Math.min(30, nearest((received / total) * 30)),
        );
      } else {
        progress(`已读取 ${nearest(received / 1048576)} MB`);
      }
    });
  } catch (error) {
    if (timedOut) throw new Error("模型读取超时");
    if (signal?.aborted) throw new Error(CANCELED);
    throw error;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
}

/** The cached bytes, or null: a miss, no cache, a failed read. An entry that is not the model is deleted. */
export async function readCachedWeights(url: string): Promise<Uint8Array | null> {
  try {
    const cache = await caches.open(MODEL_CACHE);
    const hit = await cache.match(cacheKey(url));
    if (!hit) return null;
    try {
      return await readModelBody(hit);
    } catch (error) {
      if (error instanceof Error && error.message === MODEL_MISSING) {
        await cache.delete(cacheKey(url));
      }
      return null;
    }
  } catch {
    return null;
  }
}

export async function deleteCachedWeights(url: string): Promise<void> {
  try {
    await (await caches.open(MODEL_CACHE)).delete(cacheKey(url));
  } catch {
    // Nothing cached, or no cache at all.
  }
}

/**
 * Stores the bytes as a stream of pieces, so `onStored` (fraction 0-1) follows the write. A full
 * quota or a missing cache only costs the next run a read.
 */
export async function storeCachedWeights(
  url: string,
  bytes: Uint8Array,
  onStored: (fraction: number) => void,
): Promise<void> {
  let at = 0;
  // No read-ahead: a piece is taken only when the cache asks for it.
  const body = new ReadableStream<Uint8Array>(
    {
      pull(controller) {
        if (at >= bytes.length) {
          controller.close();
          return;
        }
        const end = Math.min(bytes.length, at + CACHE_PIECE);
        // A copy: a view that the cache still held would keep the whole model's memory past
        // its free, until a collection that came only during the first song.
        controller.enqueue(bytes.slice(at, end));
        at = end;
        onStored(at / bytes.length);
      },
    },
    { highWaterMark: 0 },
  );
  try {
    const cache = await caches.open(MODEL_CACHE);
    const headers = {
      "content-type": "application/octet-stream",
      "content-length": String(bytes.length),
    };
    await cache.put(cacheKey(url), new Response(body, { headers }));
  } catch {
    // See above: the write is only a saving.
  }
}
