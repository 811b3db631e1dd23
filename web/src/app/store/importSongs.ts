// New audio enters a playlist here: local audio first, then a copy in the cloud when signed in.
import { localdb, uid } from "../../data/localdb";
import { fileWithBytes } from "../../native/droppedFiles";
import { enqueue } from "../../data/queue";
import type { LocalBlob, Song } from "../../data/records";
import { CLOUD_AUDIO_LIMIT_BYTES, notifyConflicts, uploadSong } from "./cloudUpload";
import { localOnlyText } from "./notices";
import { probeDuration } from "./probeDuration";
import { pushAndRecord } from "./pushPending";
import { playlistSongs } from "./songSources";
import { isAcceptedAudio, titleFromFileName } from "./songFiles";
import type { StoreAccess } from "./storeAccess";

export interface SongImportActions {
  importSongs(files: File[]): Promise<void>;
  uploadSongToCloud(id: string, silent?: boolean, deferSync?: boolean): Promise<void>;
}

function newImportedSong(
  file: File,
  id: string,
  playlistId: string,
  sortOrder: number,
  durationMs: number,
  now: number,
): Song {
  return {
    id,
    playlist_id: playlistId,
    title: titleFromFileName(file.name),
    artist: null,
    album: null,
    duration_ms: durationMs,
    sort_order: sortOrder,
    source: "local",
    fade_in_ms: 0,
    fade_out_ms: 0,
    play_mode: "sequence",
    gain_db: 0,
    version: 1,
    created_at: now,
    updated_at: now,
    deleted_at: null,
  };
}

/** The song and its local audio are stored together, with the song's "create" queued. */
async function storeImported(song: Song, blob: LocalBlob): Promise<void> {
  await localdb.transaction("rw", localdb.localBlobs, localdb.songs, localdb.opQueue, async () => {
    await localdb.localBlobs.put(blob);
    await localdb.songs.put(song);
    await enqueue({
      entity_type: "song",
      entity_id: song.id,
      op_type: "create",
      payload: { ...song },
      base_version: null,
    });
  });
}

export function createSongImportActions(access: StoreAccess): SongImportActions {
  const { get, set } = access;
  return {
    async importSongs(files) {
      const playlistId = get().activePlaylistId;
      if (!playlistId) {
        get().notify("请先选择或新建一个歌单", "warn");
        return;
      }
      const existing = playlistSongs(get().songs, playlistId);
      let next = existing.length ? Math.max(...existing.map((s) => s.sort_order)) + 1 : 0;
      const created: string[] = [];
      const accepted = files.filter(isAcceptedAudio);
      // Said before the files are read, and no upload is tried that can only fail.
      const localOnly = new Set(accepted.filter((file) => file.size > CLOUD_AUDIO_LIMIT_BYTES));
      const tooLargeText = localOnlyText(
        [...localOnly].map((file) => ({ label: titleFromFileName(file.name), bytes: file.size })),
      );
      if (localOnly.size > 0) get().notify(tooLargeText, "warn");
      const uploadable: string[] = [];
      // Probing a long file takes seconds: the count shows before the first one is read.
      if (accepted.length > 0) set({ importProgress: { done: 0, total: accepted.length } });
      try {
        for (const picked of accepted) {
          const file = await fileWithBytes(picked);
          const id = uid();
          const durationMs = await probeDuration(file);
          const now = Date.now();
          await storeImported(newImportedSong(file, id, playlistId, next, durationMs, now), {
            id,
            blob: file,
            name: file.name,
            mime: file.type || "audio/mpeg",
            size: file.size,
            created_at: now,
          });
          next += 1;
          created.push(id);
          if (!localOnly.has(file)) uploadable.push(id);
          set({ importProgress: { done: created.length, total: accepted.length } });
        }
      } finally {
        if (accepted.length > 0) set({ importProgress: null });
      }
      await get().reload();
      const imported = `已导入 ${created.length} 首（音源保存在本机）`;
      if (localOnly.size === 0) get().notify(imported, "ok");
      else get().notify(`${imported}；${tooLargeText}`, "warn");
      if (!get().profile || uploadable.length === 0) return;
      await Promise.all(uploadable.map((id) => uploadSong(access, id, true, true)));
      await notifyConflicts(access, await pushAndRecord(access));
    },

    uploadSongToCloud: (id, silent = false, deferSync = false) =>
      uploadSong(access, id, silent, deferSync),
  };
}
