// New audio enters a playlist here: local audio first, then a copy in the cloud when signed in.
import { localdb, uid } from "../../data/localdb";
import { fileWithBytes } from "../../native/droppedFiles";
import { enqueue } from "../../data/queue";
import type { LocalBlob, Song } from "../../data/records";
import {
  leftLocalText,
  notifyConflicts,
  uploadSong,
  uploadSongReportingFailure,
} from "./cloudUpload";
import { oversizedText, unreadableText } from "./notices";
import { SONG_FILE_LIMIT_BYTES, checkSongFile } from "./songFileCheck";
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
      // Said before any file is read: reading one this large is what must not happen.
      const oversized = accepted.filter((file) => file.size > SONG_FILE_LIMIT_BYTES);
      const refusedText = oversizedText(
        oversized.map((file) => ({ label: titleFromFileName(file.name), bytes: file.size })),
        SONG_FILE_LIMIT_BYTES,
      );
      if (oversized.length > 0) get().notify(refusedText, "warn");
      const wanted = accepted.filter((file) => file.size <= SONG_FILE_LIMIT_BYTES);
      const unreadable: string[] = [];
      // Probing a long file takes seconds: the count shows before the first one is read.
      if (wanted.length > 0) set({ importProgress: { done: 0, total: wanted.length } });
      try {
        for (const [k, picked] of wanted.entries()) {
          const file = await fileWithBytes(picked);
          const check = await checkSongFile(file);
          if (check.playable) {
            const id = uid();
            const now = Date.now();
            await storeImported(
              newImportedSong(file, id, playlistId, next, check.durationMs, now),
              {
                id,
                blob: file,
                name: file.name,
                mime: file.type || "audio/mpeg",
                size: file.size,
                created_at: now,
              },
            );
            next += 1;
            created.push(id);
          } else {
            unreadable.push(titleFromFileName(file.name));
          }
          set({ importProgress: { done: k + 1, total: wanted.length } });
        }
      } finally {
        if (wanted.length > 0) set({ importProgress: null });
      }
      await get().reload();
      const notices = [`已导入 ${created.length} 首（音源保存在本机）`];
      if (unreadable.length > 0) notices.push(unreadableText(unreadable));
      if (oversized.length > 0) notices.push(refusedText);
      get().notify(notices.join("；"), notices.length > 1 ? "warn" : "ok");
      if (!get().profile || created.length === 0) return;
      const outcomes = await Promise.all(
        created.map((id) => uploadSongReportingFailure(access, id, true, true)),
      );
      await notifyConflicts(access, await pushAndRecord(access));
      // One readable notice at the end instead of one per song, each replacing the last.
      const failures = outcomes.filter((failure) => failure !== null);
      if (failures.length > 0) get().notify(leftLocalText(failures), "warn");
    },

    uploadSongToCloud: (id, silent = false, deferSync = false) =>
      uploadSong(access, id, silent, deferSync),
  };
}
