// Where the model file is, asked by the page: the page's own copy in a browser, the program's
// resource folder in the desktop shell; and whether a usable copy can be had at all.
import { isDesktopShell, nativeFileUrlWithInternals, resourceDirectory } from "../../native/bridge";
import { cacheKey, MODEL_CACHE, plainlyNotModel } from "./modelWeights";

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

/** Whether a reply's first bytes could be the model, with the same test a load makes. */
async function looksLikeModel(response: Response | undefined): Promise<boolean> {
  if (!response?.ok) return false;
  const reader = response.body?.getReader();
  const first = reader
    ? await reader.read()
    : { value: new Uint8Array(await response.arrayBuffer()) };
  void reader?.cancel();
  return !plainlyNotModel(response.headers.get("content-type"), first.value ?? new Uint8Array());
}

async function cachedReply(url: string): Promise<Response | undefined> {
  try {
    return await (await caches.open(MODEL_CACHE)).match(cacheKey(url));
  } catch {
    return undefined;
  }
}

/** Whether the model can be had: a usable cached copy, or one at its address; null when unknown. */
export async function modelAvailable(): Promise<boolean | null> {
  try {
    const url = await modelUrl();
    if (await looksLikeModel(await cachedReply(url))) return true;
    return await looksLikeModel(await fetch(url, { headers: { Range: "bytes=0-0" } }));
  } catch {
    return null;
  }
}
