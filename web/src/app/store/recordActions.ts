// Create, change and delete actions of the synchronised records, under the live lock.
import { createRecord, deleteRecord, replaceRecord, updateRecord } from "../../data/changes";
import { localdb, type EntityType } from "../../data/localdb";
import { enqueue, enqueueAll, type QueuedChange } from "../../data/queue";
import type {
  Client,
  Playlist,
  RundownItem,
  Script,
  Setting,
  Song,
  WeddingEvent,
} from "../../data/records";
import { audioEngine } from "../../audio/audioEngine";
import { lockVerdict, type LockGuardedAction } from "./lockRules";
import { lockNotSavedText } from "./notices";
import { quietPush } from "./pushPending";
import {
  itemFromTemplate,
  newClient,
  newEvent,
  newPlaylist,
  newRundown,
  newRundownItem,
  newScript,
  nextSetting,
  wordCount,
  type TemplateEntry,
} from "./recordDefaults";
import { activeSongs } from "./songSources";
import { songUrlCache } from "./songUrlCache";
import type { StoreAccess } from "./storeAccess";

type Patch<T> = Partial<T> & Record<string, unknown>;

export type SettingPatch = Partial<Setting> | ((stored: Setting | null) => Partial<Setting>);

export interface RecordActions {
  createPlaylist(name: string): Promise<void>;
  renamePlaylist(id: string, name: string): Promise<void>;
  deletePlaylist(id: string): Promise<void>;
  updatePlaylist(id: string, patch: Patch<Playlist>): Promise<void>;
  setActivePlaylist(id: string | null): void;
  toggleCardMode(): Promise<void>;
  toggleLock(): void;
  /** Resolves false when the live lock refused the change. */
  updateSong(id: string, patch: Patch<Song>): Promise<boolean>;
  deleteSong(id: string): Promise<void>;
  moveSong(id: string, delta: number): Promise<void>;
  reorderSongs(playlistId: string, orderedIds: string[]): Promise<void>;
  createEvent(fields: Partial<WeddingEvent>): Promise<void>;
  updateEvent(id: string, patch: Patch<WeddingEvent>): Promise<void>;
  deleteEvent(id: string): Promise<void>;
  createClient(fields: Partial<Client>): Promise<void>;
  updateClient(id: string, patch: Patch<Client>): Promise<void>;
  deleteClient(id: string): Promise<void>;
  createScript(fields: Partial<Script>): Promise<string>;
  updateScript(id: string, patch: Patch<Script>): Promise<void>;
  deleteScript(id: string): Promise<void>;
  createRundown(name: string, eventId: string | null): Promise<void>;
  applyRundownTemplate(name: string, entries: TemplateEntry[]): Promise<void>;
  deleteRundown(id: string): Promise<void>;
  addRundownItem(rundownId: string, title: string, extra?: Partial<RundownItem>): Promise<void>;
  updateRundownItem(id: string, patch: Patch<RundownItem>): Promise<void>;
  moveRundownItem(id: string, delta: number): Promise<void>;
  deleteRundownItem(id: string): Promise<void>;
  /**
   * Lays `patch` over the stored settings row. A function is given the row as stored when the
   * write runs, so a field derived from the row never carries a value an earlier write changed.
   */
  updateSetting(patch: SettingPatch): Promise<void>;
  /** Takes a conflict copy's settings over the row in use, then removes the copy. */
  adoptSettingCopy(id: string): Promise<void>;
  deleteSettingCopy(id: string): Promise<void>;
}

// Keeps a quickly repeated move from reading the order before the previous move wrote it.
let moveInProgress = false;
// The settings writes still under way, in order.
let settingWrites: Promise<unknown> = Promise.resolve();

/** Queues the purge of a deleted record with the version it had, so only that state goes. */
function purge(type: EntityType, record: { id: string; version?: unknown }) {
  return enqueue({
    entity_type: type,
    entity_id: record.id,
    op_type: "purge",
    payload: null,
    base_version: typeof record.version === "number" ? record.version : null,
  });
}

function movedSong(song: Song, sortOrder: number, now: number): Song {
  return { ...song, sort_order: sortOrder, version: song.version + 1, updated_at: now };
}

function sortOrderChange(song: Song, sortOrder: number, now: number): QueuedChange {
  return {
    entity_type: "song",
    entity_id: song.id,
    op_type: "update",
    payload: { sort_order: sortOrder, updated_at: now },
    base_version: song.version,
  };
}

/** Moves one song to a new place and queues that change; runs inside the caller's transaction. */
async function writeSortOrder(song: Song, sortOrder: number, now: number): Promise<void> {
  await localdb.songs.put(movedSong(song, sortOrder, now));
  await enqueue(sortOrderChange(song, sortOrder, now), now);
}

export function createRecordActions(access: StoreAccess): RecordActions {
  const { set, get } = access;

  /** True when the live lock refuses the action; the refusal's notice is shown. */
  function refusedByLock(action: LockGuardedAction, patch?: Record<string, unknown>): boolean {
    const verdict = lockVerdict(get().locked, action, patch);
    if (verdict.allowed) return false;
    if (verdict.notice) get().notify(verdict.notice, "warn");
    return true;
  }

  async function update(type: EntityType, id: string, patch: Record<string, unknown>) {
    const written = await updateRecord(type, id, patch);
    if (written) await get().reload();
    return written;
  }

  async function create<T extends { id: string }>(type: EntityType, record: T): Promise<T> {
    await createRecord(type, record as T & Record<string, unknown>);
    await get().reload();
    return record;
  }

  async function remove(type: EntityType, id: string): Promise<boolean> {
    const removed = await deleteRecord(type, id);
    if (removed) await get().reload();
    return removed;
  }

  /** Empties the player when the song in it is among those just deleted. */
  function releasePlayer(deletedSongIds: Set<string>): void {
    const current = get().currentSongId;
    if (!current || !deletedSongIds.has(current)) return;
    audioEngine.stop();
    set({ currentSongId: null, playing: false });
  }

  async function swapSortOrders(first: Song, second: Song): Promise<void> {
    const now = Date.now();
    await localdb.transaction("rw", localdb.songs, localdb.opQueue, async () => {
      const pairs: [Song, number][] = [
        [first, second.sort_order],
        [second, first.sort_order],
      ];
      for (const [song, sortOrder] of pairs) {
        await writeSortOrder(song, sortOrder, now);
      }
    });
  }

  const actions: RecordActions = {
    async createPlaylist(name) {
      const s = get();
      await create("playlist", newPlaylist(name, s.playlists, s.setting, Date.now()));
      get().notify(`歌单「${name}」已创建`, "ok");
    },

    async renamePlaylist(id, name) {
      if (refusedByLock("renamePlaylist")) return;
      await update("playlist", id, { name });
    },

    async deletePlaylist(id) {
      if (refusedByLock("deletePlaylist")) return;
      // The playlist, its songs and their local audio go together or not at all.
      const deletedSongIds = await localdb.transaction(
        "rw",
        [localdb.playlists, localdb.songs, localdb.localBlobs, localdb.opQueue],
        async () => {
          const playlist = await localdb.playlists.get(id);
          if (!playlist) return null;
          const songs = await localdb.songs.where("playlist_id").equals(id).toArray();
          for (const song of songs) {
            await localdb.localBlobs.delete(song.id);
            await localdb.songs.delete(song.id);
            await purge("song", song);
          }
          await localdb.playlists.delete(id);
          await purge("playlist", playlist);
          return new Set(songs.map((song) => song.id));
        },
      );
      if (!deletedSongIds) return;
      for (const songId of deletedSongIds) songUrlCache.delete(songId);
      const s = get();
      if (s.activePlaylistId === id) {
        const next = s.playlists.find((p) => p.id !== id && !p.deleted_at);
        set({ activePlaylistId: next?.id ?? null });
      }
      releasePlayer(deletedSongIds);
      await get().reload();
      get().notify("歌单已删除", "ok");
    },

    async updatePlaylist(id, patch) {
      if (refusedByLock("updatePlaylist", patch)) return;
      await update("playlist", id, patch);
    },

    setActivePlaylist(id) {
      const playlist = get().playlists.find((p) => p.id === id);
      set({
        activePlaylistId: id,
        cardMode: Boolean(playlist?.p1_mode),
        locked: Boolean(playlist?.locked),
      });
    },

    async toggleCardMode() {
      const { activePlaylistId, cardMode } = get();
      if (!activePlaylistId) return;
      set({ cardMode: !cardMode });
      await actions.updatePlaylist(activePlaylistId, { p1_mode: cardMode ? 0 : 1 });
    },

    toggleLock() {
      const { activePlaylistId, locked } = get();
      if (!activePlaylistId) return;
      const locking = !locked;
      set({ locked: locking });
      // The lock holds in memory either way; a failed write is told rather than lost.
      actions.updatePlaylist(activePlaylistId, { locked: locking ? 1 : 0 }).catch((error) => {
        get().notify(lockNotSavedText(error), "err");
      });
      if (locking) get().notify("歌单已锁定，现场防误触已开启", "ok");
      else get().notify("歌单已解锁", "warn");
    },

    async updateSong(id, patch) {
      if (refusedByLock("updateSong")) return false;
      await update("song", id, patch);
      return true;
    },

    async deleteSong(id) {
      if (refusedByLock("deleteSong")) return;
      const removed = await localdb.transaction(
        "rw",
        [localdb.songs, localdb.localBlobs, localdb.opQueue],
        async () => {
          const song = await localdb.songs.get(id);
          if (!song) return false;
          await localdb.localBlobs.delete(id);
          await localdb.songs.delete(id);
          await purge("song", song);
          return true;
        },
      );
      if (!removed) return;
      songUrlCache.delete(id);
      releasePlayer(new Set([id]));
      await get().reload();
    },

    async moveSong(id, delta) {
      if (moveInProgress || refusedByLock("moveSong")) return;
      moveInProgress = true;
      try {
        const s = get();
        const list = activeSongs(s);
        const from = list.findIndex((song) => song.id === id);
        const to = from + delta;
        if (from < 0 || to < 0 || to >= list.length) return;
        const [song, neighbour] = await Promise.all([
          localdb.songs.get(id),
          localdb.songs.get(list[to].id),
        ]);
        if (!song || !neighbour) return;
        await swapSortOrders(song, neighbour);
        await get().reload();
      } finally {
        moveInProgress = false;
      }
    },

    async reorderSongs(playlistId, orderedIds) {
      if (refusedByLock("reorderSongs")) return;
      const now = Date.now();
      await localdb.transaction("rw", localdb.songs, localdb.opQueue, async () => {
        const rows = await localdb.songs.where("playlist_id").equals(playlistId).toArray();
        const live = new Map(
          rows.filter((song) => !song.deleted_at).map((song) => [song.id, song]),
        );
        const moves = orderedIds.flatMap((songId, position) => {
          const song = live.get(songId);
          return song && song.sort_order !== position ? [{ song, position }] : [];
        });
        // One write per table: a sort of thousands of songs is one step, not thousands.
        await localdb.songs.bulkPut(moves.map((m) => movedSong(m.song, m.position, now)));
        await enqueueAll(
          moves.map((m) => sortOrderChange(m.song, m.position, now)),
          now,
        );
      });
      await get().reload();
    },

    async createEvent(fields) {
      await create("event", newEvent(fields, Date.now()));
      get().notify("档期已创建", "ok");
    },

    async updateEvent(id, patch) {
      await update("event", id, patch);
    },

    async deleteEvent(id) {
      await remove("event", id);
    },

    async createClient(fields) {
      await create("client", newClient(fields, Date.now()));
      get().notify("客户已添加", "ok");
    },

    async updateClient(id, patch) {
      await update("client", id, patch);
    },

    async deleteClient(id) {
      if (await remove("client", id)) get().notify("客户已删除", "ok");
    },

    async createScript(fields) {
      const script = await create("script", newScript(fields, Date.now()));
      void quietPush(access);
      return script.id;
    },

    async updateScript(id, patch) {
      // The recomputed count travels with the content so other devices do not keep a stale one.
      const withCount =
        typeof patch.content === "string"
          ? { ...patch, word_count: wordCount(patch.content) }
          : patch;
      if (!(await update("script", id, withCount))) return;
      void quietPush(access);
    },

    async deleteScript(id) {
      await remove("script", id);
    },

    async createRundown(name, eventId) {
      await create("rundown", newRundown(name, eventId ?? null, Date.now()));
    },

    async applyRundownTemplate(name, entries) {
      const rundown = newRundown(name, null, Date.now());
      const items = entries.map((entry, index) => itemFromTemplate(rundown.id, entry, index));
      await localdb.transaction(
        "rw",
        localdb.rundowns,
        localdb.rundownItems,
        localdb.opQueue,
        async () => {
          await localdb.rundowns.put(rundown);
          await enqueue({
            entity_type: "rundown",
            entity_id: rundown.id,
            op_type: "create",
            payload: { ...rundown },
            base_version: null,
          });
          for (const item of items) {
            await localdb.rundownItems.put(item);
            await enqueue({
              entity_type: "rundown_item",
              entity_id: item.id,
              op_type: "create",
              payload: { ...item },
              base_version: null,
            });
          }
        },
      );
      await get().reload();
    },

    async deleteRundown(id) {
      const linked = get().events.find((e) => !e.deleted_at && e.linked_rundown_id === id);
      // The run-down, its items and the event's link to it change together or not at all.
      const removed = await localdb.transaction(
        "rw",
        [localdb.rundowns, localdb.rundownItems, localdb.events, localdb.opQueue],
        async () => {
          const rundown = await localdb.rundowns.get(id);
          if (!rundown) return false;
          const items = await localdb.rundownItems.where("rundown_id").equals(id).toArray();
          for (const item of items) {
            await localdb.rundownItems.delete(item.id);
            await purge("rundown_item", item);
          }
          await localdb.rundowns.delete(id);
          await purge("rundown", rundown);
          if (linked) await updateRecord("event", linked.id, { linked_rundown_id: null });
          return true;
        },
      );
      if (!removed) return;
      if (get().activeRundownId === id) set({ activeRundownId: null });
      await get().reload();
      get().notify("流程单已删除", "ok");
    },

    async addRundownItem(rundownId, title, extra = {}) {
      // After the largest, not at the count: a delete leaves gaps the count would land in.
      const orders = get()
        .rundownItems.filter((item) => item.rundown_id === rundownId)
        .map((item) => item.sort_order);
      const last = orders.length ? Math.max(...orders) + 1 : 0;
      await create("rundown_item", newRundownItem(rundownId, title, last, extra));
    },

    async updateRundownItem(id, patch) {
      await update("rundown_item", id, patch);
    },

    async moveRundownItem(id, delta) {
      const items = get().rundownItems;
      const item = items.find((i) => i.id === id);
      if (!item) return;
      const siblings = items
        .filter((i) => i.rundown_id === item.rundown_id)
        .sort((a, b) => a.sort_order - b.sort_order);
      const other = siblings[siblings.indexOf(item) + delta];
      if (!other) return;
      await actions.updateRundownItem(item.id, { sort_order: other.sort_order });
      await actions.updateRundownItem(other.id, { sort_order: item.sort_order });
    },

    async deleteRundownItem(id) {
      await remove("rundown_item", id);
    },

    updateSetting(patch) {
      // One write at a time, each laid over the row the previous one stored.
      const write = async () => {
        const shown = get().setting;
        const current = (shown && (await localdb.settings.get(shown.id))) ?? shown;
        const fields = typeof patch === "function" ? patch(current ?? null) : patch;
        const next = nextSetting(current, fields, Date.now());
        await replaceRecord("setting", { ...next }, current ? current.version : null);
        set({ setting: next, pendingOps: await localdb.opQueue.count() });
      };
      const run = settingWrites.then(write, write);
      settingWrites = run.catch(() => undefined);
      return run;
    },

    async adoptSettingCopy(id) {
      const copy = await localdb.settings.get(id);
      if (!copy) return;
      const { theme, skin, playback_defaults, shortcuts, ui_state, crash_report } = copy;
      await actions.updateSetting({
        theme,
        skin,
        playback_defaults,
        shortcuts,
        ui_state,
        crash_report,
      });
      await remove("setting", id);
      get().notify("已采用冲突副本中的设置", "ok");
    },

    async deleteSettingCopy(id) {
      if (await remove("setting", id)) get().notify("冲突副本已删除", "ok");
    },
  };
  return actions;
}
