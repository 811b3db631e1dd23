// Resolved playable addresses of songs, kept for the page's life and emptied on account change.
import type { Song } from "../../data/records";

export interface CachedSongUrl {
  key: string;
  url: string;
}

export const songUrlCache = new Map<string, CachedSongUrl>();

/** Any edit raises the version, so an edited song never reuses its old address. */
export function songUrlKey(song: Pick<Song, "version" | "cloud_key" | "local_path">): string {
  return `${song.version}|${song.cloud_key ?? ""}|${song.local_path ?? ""}`;
}

export function clearSongUrlCache(): void {
  for (const { url } of songUrlCache.values()) {
    if (url.startsWith("blob:")) URL.revokeObjectURL(url);
  }
  songUrlCache.clear();
}
