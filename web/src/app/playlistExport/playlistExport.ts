// A playlist leaves the program as an M3U file or as a stored ZIP package of its audio.
import type { Playlist, Song } from "../../data/records";
import { cleanFileName } from "../../lib/fileName";
import { saveBlobOutcome, savedNotice, saveTextOutcome } from "../../lib/fileSave";
import { blobCrc32, buildZip, ZipLimitError, type ZipEntry } from "../../lib/zipWriter";
import { useAppStore } from "../store/appStore";
import { cloudAddress } from "../store/songSources";
import { buildM3uLines, entryLines, oneLine, headerLines, type SignedAddresses } from "./m3uLines";
import { gatherSongAudio } from "./songAudio";

export { buildM3uLines };

export const PACKAGE_PLAYLIST_NAME = "播放清单.m3u8";

const SIGNING_AT_ONCE = 8;

export interface PackageResult {
  canceled: boolean;
  failed: string[];
  total: number;
  /** Set when the archive could not be made at all. */
  error?: string;
}

function notify(text: string, kind: "ok" | "warn" | "err"): void {
  useAppStore.getState().notify(text, kind);
}

/**
 * Signed stream addresses for the cloud songs, which a player opens without signing in; a song
 * whose address cannot be had now is left out.
 */
async function signedAddresses(songs: Song[]): Promise<SignedAddresses> {
  const urls = new Map<string, string>();
  let expiresAt: number | null = null;
  const cloudSongs = songs.filter((song) => song.cloud_key);
  // A few requests at a time, so a long playlist does not flood the service.
  for (let at = 0; at < cloudSongs.length; at += SIGNING_AT_ONCE) {
    await Promise.all(
      cloudSongs.slice(at, at + SIGNING_AT_ONCE).map(async (song) => {
        const url = await cloudAddress(song.cloud_key!);
        if (!url) return;
        urls.set(song.id, url);
        const exp = Number(new URL(url).searchParams.get("exp"));
        if (exp > 0) expiresAt = Math.min(expiresAt ?? Infinity, exp * 1000);
      }),
    );
  }
  return { urls, expiresAt };
}

export async function exportPlaylistM3u(playlist: Playlist, songs: Song[]): Promise<boolean> {
  const text = buildM3uLines(playlist.name, songs, await signedAddresses(songs)).join("\n");
  const name = `${playlist.name}.m3u`;
  const outcome = await saveTextOutcome(name, text, ["m3u"]);
  if (outcome.answer === "canceled") return false;
  const notice = savedNotice(outcome, name, `已导出 m3u（${songs.length} 首）`);
  notify(notice.text, notice.kind);
  return true;
}

export function audioExtension(type: string): string {
  const t = type || "audio/wav";
  if (t.includes("mp3") || t.includes("mpeg")) return "mp3";
  if (t.includes("flac")) return "flac";
  if (t.includes("ogg")) return "ogg";
  if (t.includes("m4a") || t.includes("mp4")) return "m4a";
  return "wav";
}

export function packageEntryName(position: number, title: string, type: string): string {
  const number = String(position).padStart(2, "0");
  return `${number}-${cleanFileName(oneLine(title))}.${audioExtension(type)}`;
}

interface Gathered {
  entries: ZipEntry[];
  lines: string[];
  failed: string[];
}

// Songs are fetched strictly one after another; each Blob goes into the archive as it is.
async function gatherAll(
  playlist: Playlist,
  songs: Song[],
  onProgress?: (done: number, total: number) => void,
): Promise<Gathered> {
  const gathered: Gathered = { entries: [], lines: headerLines(playlist.name), failed: [] };
  for (let i = 0; i < songs.length; i++) {
    const song = songs[i];
    onProgress?.(i + 1, songs.length);
    try {
      const blob = await gatherSongAudio(song);
      if (!blob) throw new Error("no audio");
      const crc = await blobCrc32(blob);
      const name = packageEntryName(i + 1, song.title, blob.type);
      gathered.entries.push({ name, data: blob, crc });
      gathered.lines.push(...entryLines(song, name));
    } catch {
      gathered.lines.push(...entryLines(song, `# 导出失败：${song.title}`));
      gathered.failed.push(song.title);
    }
  }
  return gathered;
}

function packageNotice(total: number, failed: string[]): void {
  if (failed.length === 0) {
    notify(`歌单包已导出：${total} 首音频 + ${PACKAGE_PLAYLIST_NAME}`, "ok");
    return;
  }
  notify(
    `歌单包已导出：${total - failed.length} 首成功，失败 ${failed.length} 首（${failed.join("、")}）已写入清单注释`,
    "warn",
  );
}

export async function exportPlaylistPackage(
  playlist: Playlist,
  songs: Song[],
  onProgress?: (done: number, total: number) => void,
): Promise<PackageResult> {
  const total = songs.length;
  onProgress?.(0, total);
  const { entries, lines, failed } = await gatherAll(playlist, songs, onProgress);
  const playlistText = new TextEncoder().encode("\uFEFF" + lines.join("\r\n"));
  entries.push({ name: PACKAGE_PLAYLIST_NAME, data: playlistText });
  let archive: Blob;
  try {
    archive = await buildZip(entries);
  } catch (error) {
    if (!(error instanceof ZipLimitError)) throw error;
    notify(error.message, "err");
    return { canceled: false, failed, total, error: error.message };
  }
  const name = `${playlist.name}-歌单包.zip`;
  const outcome = await saveBlobOutcome(name, archive, ["zip"]);
  if (outcome.answer === "canceled") return { canceled: true, failed: [], total };
  if (outcome.failure === null) packageNotice(total, failed);
  else notify(savedNotice(outcome, name, "").text, "warn");
  return { canceled: false, failed, total };
}
