// Turns one queued file into its result: the desktop program's converter first where it can,
// else decoding and encoding inside the page.
import { decodeWithNativeFallback } from "../../audio/decode";
import { audioBufferToMp3 } from "../../audio/mp3Export";
import { encodeWav } from "../../audio/wav";
import { nativeBridge, type NativeConvert, type NativeInvoke } from "../../native/bridge";
import { splitName } from "./convertNames";

export type ConvertChoice = "keep" | "wav" | "flac" | "mp3_320" | "mp3_128";

export interface ConvertOutput {
  blob: Blob;
  name: string;
}

export const CONVERT_CHOICES: { key: ConvertChoice; label: string }[] = [
  { key: "keep", label: "保持原格式（不转换）" },
  { key: "wav", label: "WAV 无损" },
  { key: "flac", label: "FLAC 无损（桌面端 ffmpeg）" },
  { key: "mp3_320", label: "MP3 320kbps" },
  { key: "mp3_128", label: "MP3 128kbps" },
];

interface TranscodeReply {
  out_path: string;
  ext: string;
  bytes: number;
}

async function convertNatively(
  file: File,
  choice: ConvertChoice,
  base: string,
  ext: string,
  bridge: { invoke: NativeInvoke; convert: NativeConvert },
): Promise<ConvertOutput> {
  const target = choice === "flac" ? "flac" : choice === "wav" ? "wav" : "mp3";
  const kbps = choice === "mp3_128" ? 128 : 320;
  const data = new Uint8Array(await file.arrayBuffer());
  const reply = await bridge.invoke<TranscodeReply>("transcode_audio", { data, target, kbps, ext });
  const response = await fetch(bridge.convert(reply.out_path));
  if (!response.ok) throw new Error("读取转码输出失败");
  return { blob: await response.blob(), name: base + "." + reply.ext };
}

async function convertInPage(
  file: File,
  choice: ConvertChoice,
  base: string,
  onProgress?: (fraction: number) => void,
): Promise<ConvertOutput> {
  const buffer = await decodeWithNativeFallback(file);
  if (choice === "wav") {
    const channels = Array.from({ length: buffer.numberOfChannels }, (_, c) =>
      buffer.getChannelData(c),
    );
    return { blob: encodeWav(channels, buffer.sampleRate, 16), name: base + ".wav" };
  }
  const kbps = choice === "mp3_128" ? 128 : 320;
  return { blob: await audioBufferToMp3(buffer, kbps, onProgress), name: base + ".mp3" };
}

export async function convertItem(
  file: File,
  choice: ConvertChoice,
  onProgress?: (fraction: number) => void,
): Promise<ConvertOutput> {
  const { base, ext } = splitName(file.name);
  if (choice === "keep") return { blob: file, name: base + "." + ext };
  const bridge = nativeBridge();
  if (bridge) {
    try {
      return await convertNatively(file, choice, base, ext, bridge);
    } catch (error) {
      // Only the native side writes FLAC; the other formats the page can make itself.
      if (choice === "flac") throw error;
    }
  }
  return convertInPage(file, choice, base, onProgress);
}
