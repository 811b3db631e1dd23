// Turns a song record into an address the playback engine can fetch.
import { api } from "../../api/api";
import { API_BASE } from "../../api/config";
import { localdb } from "../../data/localdb";
import type { Song } from "../../data/records";
import { songUrlCache, songUrlKey } from "./songUrlCache";

/** Only web addresses are fetched; a synced path or a server reply can carry anything. */
function webAddress(text: string, base?: string): string | null {
  try {
    const url = new URL(text, base);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

export async function cloudAddress(cloudKey: string): Promise<string | null> {
  try {
    const { url } = await api.fileUrl(cloudKey);
    return typeof url === "string" && url ? webAddress(url, API_BASE) : null;
  } catch {
    return null;
  }
}

/** Local audio first, then the cloud copy, then a web address kept in `local_path`; else null. */
export async function resolveSongUrl(song: Song): Promise<string | null> {
  const key = songUrlKey(song);
  const cached = songUrlCache.get(song.id);
  if (cached && cached.key === key) return cached.url;
  const local = await localdb.localBlobs.get(song.id);
  let url: string | null = null;
  if (local) url = URL.createObjectURL(local.blob);
  if (!url && song.cloud_key) url = await cloudAddress(song.cloud_key);
  if (!url && song.local_path) url = webAddress(song.local_path);
  if (url) songUrlCache.set(song.id, { key, url });
  return url;
}

// The last answer of `activeSongs`: views select it on every store change, and the lists are
// replaced, never changed in place, so the same inputs give the same array without a new pass.
let lastActive: { songs: Song[]; playlistId: string | null; list: Song[] } | null = null;

/** The songs of the active playlist that are not deleted, in play order; do not change it. */
export function activeSongs(state: { songs: Song[]; activePlaylistId: string | null }): Song[] {
  if (lastActive?.songs !== state.songs || lastActive.playlistId !== state.activePlaylistId) {
    const list = playlistSongs(state.songs, state.activePlaylistId);
    lastActive = { songs: state.songs, playlistId: state.activePlaylistId, list };
  }
  return lastActive.list;
}

export function playlistSongs(songs: Song[], playlistId: string | null): Song[] {
  return songs
    .filter((s) => s.playlist_id === playlistId && !s.deleted_at)
    .sort((a, b) => a.sort_order - b.sort_order);
}
