// Whether a file can be a song, and its true length: the container's own figure where it states
// one, else the media element's, else a decode, which also tells a file no decoder reads.
import { containerLengthMs } from "../../audio/containerLength";
import { decodeWithNativeFallback } from "../../audio/decode";
import { errorMessage } from "../../lib/errorMessage";
import { probeDuration } from "./probeDuration";

/** Songs are played from whole decoded buffers: larger files are refused before any is read. */
export const SONG_FILE_LIMIT_BYTES = 64 * 1024 * 1024;

export type SongFileCheck = { playable: true; durationMs: number } | { playable: false };

function unplayable(name: string, why: string): SongFileCheck {
  console.warn("[import] 无法读取音频，未导入", name, why);
  return { playable: false };
}

export async function checkSongFile(file: File): Promise<SongFileCheck> {
  if (file.size === 0) return unplayable(file.name, "0 bytes");
  const stated = await containerLengthMs(file);
  if (stated !== null) {
    return stated > 0
      ? { playable: true, durationMs: Math.round(stated) }
      : unplayable(file.name, "no audio frames");
  }
  const probed = await probeDuration(file);
  if (probed > 0) return { playable: true, durationMs: probed };
  try {
    const buffer = await decodeWithNativeFallback(file);
    return buffer.length > 0
      ? { playable: true, durationMs: Math.round(buffer.duration * 1000) }
      : unplayable(file.name, "no audio frames");
  } catch (error) {
    return unplayable(file.name, errorMessage(error));
  }
}
