// Decoding of audio Blobs: the web engine first, the desktop program's decoder where the web
// engine cannot or should not decode the format.
import { nativeBridge, readNativeFile, type NativeInvoke } from "../native/bridge";
import { getSharedAudioContext, replaceSharedAudioContext } from "./sharedContext";
import { isBrowserFriendlyType, normalizeTypeHint } from "./typeHint";

interface DecodeReply {
  wav_path: string;
}

export const EMPTY_AUDIO_TEXT = "音频数据为空";
export const DECODE_TIMED_OUT_TEXT = "音频解码超时";

const DECODE_LIMIT_BASE_MS = 10_000;
const DECODE_LIMIT_PER_MIB_MS = 1_000;

/** How long a decode of this many bytes may take before its context counts as stuck. */
export function decodeTimeLimitMs(byteLength: number): number {
  return DECODE_LIMIT_BASE_MS + Math.ceil(byteLength / 1048576) * DECODE_LIMIT_PER_MIB_MS;
}

/**
 * The web engine's decode, bounded: empty bytes never reach it (it would never answer, and its
 * context would decode nothing more), and a decode that outlives its time limit gives up and
 * leaves the next decode a new context.
 */
async function decodeBytes(bytes: ArrayBuffer): Promise<AudioBuffer> {
  if (bytes.byteLength === 0) throw new Error(EMPTY_AUDIO_TEXT);
  const ctx = getSharedAudioContext();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      replaceSharedAudioContext(ctx);
      reject(new Error(DECODE_TIMED_OUT_TEXT));
    }, decodeTimeLimitMs(bytes.byteLength));
  });
  try {
    return await Promise.race([ctx.decodeAudioData(bytes), expired]);
  } finally {
    clearTimeout(timer);
  }
}

/** Decodes the Blob's bytes with the shared context; its error passes through unchanged. */
export async function decodeBlob(blob: Blob): Promise<AudioBuffer> {
  if (blob.size === 0) throw new Error(EMPTY_AUDIO_TEXT);
  return decodeBytes(await blob.arrayBuffer());
}

async function decodeNatively(blob: Blob, bridge: { invoke: NativeInvoke }): Promise<AudioBuffer> {
  const data = new Uint8Array(await blob.arrayBuffer());
  const reply = await bridge.invoke<DecodeReply>("decode_audio", { data });
  let wav: Uint8Array;
  try {
    wav = await readNativeFile(reply.wav_path);
  } catch {
    throw new Error("读取内核解码输出失败");
  }
  // The read is this call's own, so its buffer goes to the decoder without a copy.
  const whole = wav.byteOffset === 0 && wav.byteLength === wav.buffer.byteLength;
  return decodeBytes((whole ? wav : wav.slice()).buffer as ArrayBuffer);
}

/** The web engine's decode, else the native decoder's WAV when the desktop bridge is present. */
export async function decodeWithNativeFallback(blob: Blob): Promise<AudioBuffer> {
  if (blob.size === 0) throw new Error(EMPTY_AUDIO_TEXT);
  try {
    return await decodeBlob(blob);
  } catch (webError) {
    const bridge = nativeBridge();
    if (!bridge) throw webError;
    return decodeNatively(blob, bridge);
  }
}

/**
 * The decoding route of playback: types the web engine is trusted with go web, native, web;
 * the others native first, then web. Without the bridge only the web engine decodes.
 */
export async function decodeAudioSmart(blob: Blob, hint: string): Promise<AudioBuffer> {
  const bridge = nativeBridge();
  if (!bridge || blob.size === 0) return decodeBlob(blob);
  const type = normalizeTypeHint(hint) || normalizeTypeHint(blob.type);
  if (isBrowserFriendlyType(type)) {
    try {
      return await decodeBlob(blob);
    } catch {
      // The native decoder gets its turn next.
    }
  }
  try {
    return await decodeNatively(blob, bridge);
  } catch {
    // The web engine gets one last attempt, whose error is the one reported.
  }
  return decodeBlob(blob);
}
