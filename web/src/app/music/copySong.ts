// "收藏到": a copy of a song, with its local audio, at the end of another playlist.
import { localdb, uid } from "../../data/localdb";
import { enqueue } from "../../data/queue";
import type { Playlist, Song } from "../../data/records";
import { useAppStore } from "../store/appStore";

/**
 * Copies the song as the store holds it now; nothing happens when it is gone. The queued
 * operation carries exactly the record that was written (new id, version 1, fresh times), so
 * the cloud never receives the source's version and timestamps under the new id.
 */
export async function copySongToPlaylist(songId: string, target: Playlist): Promise<void> {
  const store = useAppStore.getState();
  const source = store.songs.find((s) => s.id === songId);
  if (!source) return;
  const id = uid();
  const now = Date.now();
  const lastOrder = Math.max(
    0,
    ...store.songs
      .filter((s) => s.playlist_id === target.id && !s.deleted_at)
      .map((s) => s.sort_order),
  );
  const copy: Song = {
    ...source,
    id,
    playlist_id: target.id,
    sort_order: lastOrder + 1,
    version: 1,
    created_at: now,
    updated_at: now,
  };
  await localdb.transaction(
    "rw",
    [localdb.songs, localdb.localBlobs, localdb.opQueue],
    async () => {
      const blob = await localdb.localBlobs.get(songId);
      if (blob) await localdb.localBlobs.put({ ...blob, id, created_at: now });
      await localdb.songs.put(copy);
      await enqueue(
        {
          entity_type: "song",
          entity_id: id,
          op_type: "create",
          payload: { ...copy },
          base_version: null,
        },
        now,
      );
    },
  );
  useAppStore.setState({ pendingOps: await localdb.opQueue.count() });
  await useAppStore.getState().reload();
  useAppStore.getState().notify(`已收藏到「${target.name}」`, "ok");
}
