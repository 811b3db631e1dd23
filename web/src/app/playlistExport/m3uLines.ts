// The lines of an extended M3U playlist. A line break inside a title or an address would
// start a new entry in the file, so each one becomes a space; other control characters (a NUL
// cuts the line for many players) are dropped.
import { API_BASE } from "../../api/config";
import type { Song } from "../../data/records";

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

function fileLocation(song: Song): string {
  if (song.cloud_key) return `${API_BASE}/files/stream/${song.cloud_key}`;
  const path = song.local_path;
  if (path && (path.startsWith("http://") || path.startsWith("https://"))) return path;
  return `# 本机文件：${song.title}（需在安装本应用的设备上播放）`;
}

/** One entry: its EXTINF line and its location line, both folded to single lines. */
export function entryLines(song: Song, location: string): string[] {
  return [extinfLine(song), oneLine(location)];
}

export function buildM3uLines(playlistName: string, songs: Song[]): string[] {
  return [...headerLines(playlistName), ...songs.flatMap((s) => entryLines(s, fileLocation(s)))];
}
