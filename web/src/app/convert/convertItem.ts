// Turns one queued file into its result: the desktop program's converter first where it can,
// else decoding and encoding inside the page.
import { containerLengthMs } from "../../audio/containerLength";
import { decodeWithNativeFallback, EMPTY_AUDIO_TEXT } from "../../audio/decode";
import { audioBufferToMp3 } from "../../audio/mp3Export";
import { encodeWav } from "../../audio/wav";
import {
  nativeBridge,
  readNativeFile,
  type NativeConvert,
  type NativeInvoke,
} from "../../native/bridge";
import { splitName } from "./convertNames";

export const NO_AUDIO_TEXT = "文件中没有音频数据";

export type ConvertChoice = "keep" | "wav" | "flac" | "mp3_320" | "mp3_128";

export interface ConvertOutput {
  blob: Blob;
  name: string;
  /** Why the program could not write the result into the batch's folder itself. */
  saveError?: string;
}

/** A result the program wrote straight into the batch's folder: its bytes stay on disk. */
export interface WrittenOutput {
  name: string;
  size: number;
  savedPath: string;
  /** Reads the bytes back from the program's own copy, only when they are needed. */
  read: () => Promise<Blob>;
}

export type ItemResult = ConvertOutput | WrittenOutput;

export function resultSize(out: ItemResult): number {
  return "blob" in out ? out.blob.size : out.size;
}

export function resultBlob(out: ItemResult): Promise<Blob> {
  return "blob" in out ? Promise.resolve(out.blob) : out.read();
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
  /** Present when a folder was given: the path written there, or null with the reason. */
  saved_path?: string | null;
  save_error?: string | null;
}

type Bridge = { invoke: NativeInvoke; convert: NativeConvert };

const OUTPUT_TYPES: Record<string, string> = {
  mp3: "audio/mpeg",
  flac: "audio/flac",
  wav: "audio/wav",
};

async function readOutput(path: string, ext: string): Promise<Blob> {
  let bytes: Uint8Array;
  try {
    bytes = await readNativeFile(path);
  } catch {
    throw new Error("读取转码输出失败");
  }
  return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: OUTPUT_TYPES[ext] ?? "" });
}

// With a folder the program writes the result there itself, so its bytes never cross the
// page; only a result it could not write is fetched, for the row's download.
async function convertNatively(
  file: File,
  choice: ConvertChoice,
  base: string,
  ext: string,
  bridge: Bridge,
  folder: string | null,
): Promise<ItemResult> {
  const target = choice === "flac" ? "flac" : choice === "wav" ? "wav" : "mp3";
  const kbps = choice === "mp3_128" ? 128 : 320;
  const destination = folder ? { save_dir: folder, save_name: base + "." + target } : {};
  // The file itself: the bridge reads and stages it in slices, so the page never holds the
  // whole source in one new array.
  const reply = await bridge.invoke<TranscodeReply>("transcode_audio", {
    data: file,
    target,
    kbps,
    ext,
    ...destination,
  });
  const name = base + "." + reply.ext;
  if (reply.saved_path) {
    const outPath = reply.out_path;
    return {
      name,
      size: reply.bytes,
      savedPath: reply.saved_path,
      read: () => readOutput(outPath, reply.ext),
    };
  }
  const blob = await readOutput(reply.out_path, reply.ext);
  return reply.save_error ? { blob, name, saveError: reply.save_error } : { blob, name };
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

/** Without a folder the page holds every result. */
export function convertItem(
  file: File,
  choice: ConvertChoice,
  onProgress?: (fraction: number) => void,
): Promise<ConvertOutput>;
/** With the batch's folder, the program writes a result it converts into the folder itself. */
export function convertItem(
  file: File,
  choice: ConvertChoice,
  onProgress: ((fraction: number) => void) | undefined,
  folder: string | null,
): Promise<ItemResult>;
export async function convertItem(
  file: File,
  choice: ConvertChoice,
  onProgress?: (fraction: number) => void,
  folder: string | null = null,
): Promise<ItemResult> {
  const { base, ext } = splitName(file.name);
  if (choice === "keep") return { blob: file, name: base + "." + ext };
  // FFmpeg makes a valid, silent file of a source with no audio in it: that is no result.
  if (file.size === 0) throw new Error(EMPTY_AUDIO_TEXT);
  if ((await containerLengthMs(file)) === 0) throw new Error(NO_AUDIO_TEXT);
  const bridge = nativeBridge();
  if (bridge) {
    try {
      return await convertNatively(file, choice, base, ext, bridge, folder);
    } catch (error) {
      // Only the native side writes FLAC; the other formats the page can make itself.
      if (choice === "flac") throw error;
    }
  }
  return convertInPage(file, choice, base, onProgress);
}
