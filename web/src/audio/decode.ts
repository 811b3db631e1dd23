// Decoding of audio Blobs: the web engine first, the desktop program's decoder where the web
// engine cannot or should not decode the format.
import { nativeBridge, readNativeFile, type NativeInvoke } from "../native/bridge";
import { getSharedAudioContext } from "./sharedContext";
import { isBrowserFriendlyType, normalizeTypeHint } from "./typeHint";

interface DecodeReply {
  wav_path: string;
}

/** Decodes the Blob's bytes with the shared context; its error passes through unchanged. */
export async function decodeBlob(blob: Blob): Promise<AudioBuffer> {
  const bytes = await blob.arrayBuffer();
  return getSharedAudioContext().decodeAudioData(bytes);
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
  return getSharedAudioContext().decodeAudioData((whole ? wav : wav.slice()).buffer as ArrayBuffer);
}

/** The web engine's decode, else the native decoder's WAV when the desktop bridge is present. */
export async function decodeWithNativeFallback(blob: Blob): Promise<AudioBuffer> {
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
  if (!bridge) return decodeBlob(blob);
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
