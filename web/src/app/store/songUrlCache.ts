// Resolved playable addresses of songs, kept for the page's life and emptied on account change.
export const songUrlCache = new Map<string, string>();

export function clearSongUrlCache(): void {
  for (const url of songUrlCache.values()) {
    if (url.startsWith("blob:")) URL.revokeObjectURL(url);
  }
  songUrlCache.clear();
}
