// The lines of an extended M3U playlist. A line break inside a title or an address would
// start a new entry in the file, so each one becomes a space; other control characters (a NUL
// cuts the line for many players) are dropped.
import { API_BASE } from "../../api/config";
import type { Song } from "../../data/records";
import { dateTimeText } from "../../lib/dateTimeText";

export function oneLine(text: string): string {
  return text.replace(/\r\n|\r|\n/g, " ").replace(/[\u0000-\u001f\u007f]/g, "");
}

function extinfLine(song: Song): string {
  const seconds = Math.round((song.duration_ms ?? 0) / 1000);
  const titlePart = song.artist ? `${song.artist} - ${song.title}` : song.title;
  return oneLine(`#EXTINF:${seconds},${titlePart}`);
}

export function headerLines(playlistName: string): string[] {
  return ["#EXTM3U", oneLine(`#PLAYLIST:${playlistName}`)];
}

/** Signed stream addresses of cloud songs by song id, and when the first of them expires. */
export interface SignedAddresses {
  urls: ReadonlyMap<string, string>;
  /** Milliseconds since the epoch, or null when no address says. */
  expiresAt: number | null;
}

const NO_ADDRESSES: SignedAddresses = { urls: new Map(), expiresAt: null };

/** A player outside the program can open only a signed address; the plain one needs sign-in. */
function songLines(song: Song, signed: SignedAddresses): string[] {
  if (song.cloud_key) {
    const url = signed.urls.get(song.id);
    if (url) return entryLines(song, url);
    return [
      oneLine(
        `# 「${song.title}」的云端地址需在本应用登录后播放（导出时未能取得可直接播放的地址）`,
      ),
      ...entryLines(song, `${API_BASE}/files/stream/${song.cloud_key}`),
    ];
  }
  const path = song.local_path;
  if (path && (path.startsWith("http://") || path.startsWith("https://")))
    return entryLines(song, path);
  return entryLines(song, `# 本机文件：${song.title}（需在安装本应用的设备上播放）`);
}

/** One entry: its EXTINF line and its location line, both folded to single lines. */
export function entryLines(song: Song, location: string): string[] {
  return [extinfLine(song), oneLine(location)];
}

export function buildM3uLines(
  playlistName: string,
  songs: Song[],
  signed: SignedAddresses = NO_ADDRESSES,
): string[] {
  const expiry =
    signed.expiresAt === null
      ? []
      : [`# 云端歌曲的地址在 ${dateTimeText(signed.expiresAt)} 前可直接播放，过期后请重新导出`];
  return [...headerLines(playlistName), ...expiry, ...songs.flatMap((s) => songLines(s, signed))];
}
