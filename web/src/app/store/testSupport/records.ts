// Small record fixtures for the store's tests.
import { localdb } from "../../../data/localdb";
import type { Playlist, Script, Song } from "../../../data/records";

export function playlist(id: string, extra: Partial<Playlist> = {}): Playlist {
  return {
    id,
    name: id,
    sort_order: 0,
    loop_mode: "sequence",
    p1_mode: 0,
    locked: 0,
    version: 1,
    created_at: 1,
    updated_at: 1,
    deleted_at: null,
    ...extra,
  };
}

export function song(
  id: string,
  playlistId: string,
  sortOrder: number,
  extra: Partial<Song> = {},
): Song {
  return {
    id,
    playlist_id: playlistId,
    title: id,
    artist: null,
    album: null,
    duration_ms: 1000,
    sort_order: sortOrder,
    source: "local",
    fade_in_ms: 0,
    fade_out_ms: 0,
    play_mode: "sequence",
    gain_db: 0,
    version: 1,
    created_at: 1,
    updated_at: 1,
    deleted_at: null,
    ...extra,
  };
}

export function script(id: string, extra: Partial<Script> = {}): Script {
  return {
    id,
    title: id,
    content: "",
    category_id: null,
    tags: [],
    is_favorite: 0,
    word_count: 0,
    version: 1,
    created_at: 1,
    updated_at: 1,
    deleted_at: null,
    ...extra,
  };
}

/** A playlist with songs named after it: "<id>-0", "<id>-1", ... */
export async function seedPlaylist(
  id: string,
  songCount: number,
  extra: Partial<Playlist> = {},
): Promise<Song[]> {
  const songs = Array.from({ length: songCount }, (_, i) => song(`${id}-${i}`, id, i));
  await localdb.playlists.put(playlist(id, extra));
  await localdb.songs.bulkPut(songs);
  return songs;
}

export async function resetDatabase(): Promise<void> {
  await localdb.open();
  await Promise.all(localdb.tables.map((t) => t.clear()));
}

export async function queued() {
  return localdb.opQueue.orderBy("id").toArray();
}
