// Where the model file is, and reading its bytes: from the persistent cache when it holds them,
// else from the file with progress, a time-out and cancellation.
import { isDesktopShell, nativeFileUrlWithInternals, resourceDirectory } from "../../native/bridge";
import { CANCELED } from "./separationProtocol";

export type ProgressReport = (text: string, percent?: number) => void;

export const MODEL_CACHE = "ov-demucs-weights";
export const READ_TIMEOUT_MS = 300_000;

/** Nearest whole number, halves upward. */
export const nearest = (x: number) => Math.floor(x + 0.5);

let desktopModelUrl: string | null = null;

export async function modelUrl(): Promise<string> {
  if (!isDesktopShell) return "/models/htdemucs.onnx";
  if (desktopModelUrl) return desktopModelUrl;
  const folder = (await resourceDirectory()).replace(/\/$/, "");
  const convert = nativeFileUrlWithInternals();
  if (!convert) throw new Error("模型路径无法转换");
  desktopModelUrl = convert(`${folder}/models/htdemucs.onnx`);
  return desktopModelUrl;
}

/**
 * The cache key of a model address. Some web views take only https keys, so every address is
 * kept under one fixed pseudo-address of its own.
 */
export function cacheKey(url: string): string {
  const absolute = new URL(url, location.href).href;
  return `https://model-cache.invalid/${encodeURIComponent(absolute)}`;
}

export async function readCachedWeights(url: string): Promise<Uint8Array | null> {
  try {
    const cache = await caches.open(MODEL_CACHE);
    const hit = await cache.match(cacheKey(url));
    return hit ? new Uint8Array(await hit.arrayBuffer()) : null;
  } catch {
    return null;
  }
}

export async function storeCachedWeights(url: string, bytes: Uint8Array): Promise<void> {
  try {
    const cache = await caches.open(MODEL_CACHE);
    // The response takes a copy of the bytes; the caller's stay for the session.
    await cache.put(cacheKey(url), new Response(bytes as Uint8Array<ArrayBuffer>));
  } catch {
    // A full quota or a missing cache only costs the next run a read.
  }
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
    const total = Number(response.headers.get("content-length")) || 0;
    if (!response.body) return new Uint8Array(await response.arrayBuffer());
    const reader = response.body.getReader();
    const pieces: Uint8Array[] = [];
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      pieces.push(value);
      received += value.length;
      if (total > 0) {
        progress(
          `模型首次下载 ${nearest((received / total) * 100)}%（仅一次）`,
          Math.min(30, nearest((received / total) * 30)),
        );
      } else {
        progress(`已读取 ${nearest(received / 1048576)} MB`);
      }
    }
    const bytes = new Uint8Array(received);
    let at = 0;
    for (const piece of pieces) {
      bytes.set(piece, at);
      at += piece.length;
    }
    return bytes;
  } catch (error) {
    if (timedOut) throw new Error("模型读取超时");
    if (signal?.aborted) throw new Error(CANCELED);
    throw error;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  }
}

/** Whether the model file can be had: cached, or answering at its address; null when unknown. */
export async function modelAvailable(): Promise<boolean | null> {
  try {
    const url = await modelUrl();
    if (await hasCachedWeights(url)) return true;
    const response = await fetch(url, { headers: { Range: "bytes=0-0" } });
    void response.body?.cancel();
    return response.ok;
  } catch {
    return null;
  }
}

async function hasCachedWeights(url: string): Promise<boolean> {
  try {
    const cache = await caches.open(MODEL_CACHE);
    return (await cache.match(cacheKey(url))) !== undefined;
  } catch {
    return false;
  }
}
