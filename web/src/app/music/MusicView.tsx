// The music library: the active playlist's songs as cards or a list, with import, search,
// reordering, the song menu and the playlist's own actions. The live lock makes it play-only.
import { useCallback, useDeferredValue, useMemo, useState, type MouseEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import type { Song } from "../../data/records";
import { IconMusic } from "../icons";
import { BatchMetaDialog } from "../player/BatchMetaDialog";
import { SegmentEditor } from "../player/SegmentEditor";
import { SongSettingsDialog } from "../player/SongSettingsDialog";
import { activeSongs, useAppStore } from "../store/appStore";
import { CopyDialog } from "./CopyDialog";
import { DragReorder, reorderedIds } from "./DragReorder";
import { MusicToolbar } from "./MusicToolbar";
import { filterSongs, sortedByTitle } from "./musicRules";
import { PlaylistRow } from "./PlaylistRow";
import { SongContextMenu, type SongMenuAt } from "./SongContextMenu";
import { SongList } from "./SongList";
import { useFileDrop } from "./useFileDrop";
import "./music.css";

async function sortSongs(all: Song[], searching: boolean): Promise<void> {
  const store = useAppStore.getState();
  const playlistId = store.activePlaylistId;
  if (!playlistId) return;
  if (store.locked) return store.notify("歌单已锁定，无法排序", "warn");
  if (searching) return store.notify("请先清空搜索再排序", "warn");
  if (all.length < 2) return store.notify("当前歌单少于 2 首，无需排序", "warn");
  const sorted = await sortedByTitle(all);
  if (sorted.every((song, i) => song.id === all[i].id)) {
    return store.notify("当前已是排序后的顺序", "ok");
  }
  await store.reorderSongs(
    playlistId,
    sorted.map((s) => s.id),
  );
  store.notify(`已按歌名排序 ${sorted.length} 首`, "ok");
}

const playSong = (song: Song) => void useAppStore.getState().playSong(song);
const moveSong = (song: Song, delta: number) =>
  void useAppStore.getState().moveSong(song.id, delta);
const deleteSong = (song: Song) => void useAppStore.getState().deleteSong(song.id);

function DropOverlay(props: { announced: number }) {
  return (
    <div className="music-drop-overlay">
      <div className="music-drop-box">
        <IconMusic width={36} height={36} />
        <div>
          {props.announced > 1
            ? `松开即可导入 ${props.announced} 个音频文件`
            : "拖入音频文件批量导入"}
        </div>
        <small>支持多文件同时拖入</small>
      </div>
    </div>
  );
}

export function MusicView() {
  const all = useAppStore(useShallow(activeSongs));
  const playlist = useAppStore(
    (s) => s.playlists.find((p) => p.id === s.activePlaylistId && !p.deleted_at) ?? null,
  );
  const locked = useAppStore((s) => s.locked);
  const cardMode = useAppStore((s) => s.cardMode);
  const currentSongId = useAppStore((s) => s.currentSongId);
  const playing = useAppStore((s) => s.playing);
  const [search, setSearch] = useState("");
  const [settingsSong, setSettingsSong] = useState<Song | null>(null);
  const [segmentSong, setSegmentSong] = useState<Song | null>(null);
  const [copySong, setCopySong] = useState<Song | null>(null);
  const [menu, setMenu] = useState<SongMenuAt | null>(null);
  const [batchOpen, setBatchOpen] = useState(false);
  const [uploadingId, setUploadingId] = useState<string | null>(null);
  const drop = useFileDrop(locked);

  // The field follows every key at once; the list filters when the page has time for it.
  const listedSearch = useDeferredValue(search);
  const searching = search.trim() !== "";
  const filtered = listedSearch.trim() !== "";
  const shown = useMemo(() => filterSongs(all, listedSearch), [all, listedSearch]);
  const drag = DragReorder({
    disabled: () => searching || locked,
    onDrop: (dragId, overId) => {
      const store = useAppStore.getState();
      if (searching || store.locked || !store.activePlaylistId) return;
      const ids = reorderedIds(
        shown.map((s) => s.id),
        dragId,
        overId,
      );
      if (ids) void store.reorderSongs(store.activePlaylistId, ids);
    },
  });

  // Stable callbacks, so that the memoised rows skip renders that change nothing in them.
  const upload = useCallback((song: Song) => {
    setUploadingId(song.id);
    void useAppStore
      .getState()
      .uploadSongToCloud(song.id)
      .finally(() => setUploadingId((id) => (id === song.id ? null : id)));
  }, []);
  const openMenu = useCallback((event: MouseEvent, song: Song) => {
    event.preventDefault();
    setMenu({ x: event.clientX, y: event.clientY, song });
  }, []);

  return (
    <section className="music-view" data-view="music" {...drop.handlers}>
      {drop.overlay && <DropOverlay announced={drop.announced} />}
      <MusicToolbar
        playlist={playlist}
        search={search}
        onSearch={setSearch}
        onSort={() => void sortSongs(all, searching)}
        shown={shown.length}
        all={all.length}
      />
      {locked && (
        <div className="warn-banner">
          歌单已锁定：增删改与排序已禁用，仅可播放。再次点击「锁定歌单」解锁。
        </div>
      )}
      {shown.length === 0 ? (
        <div className="music-empty">
          {filtered
            ? `没有匹配「${listedSearch.trim()}」的音乐`
            : "该歌单暂无音乐，可在桌面端导入本地文件或上传云音乐。"}
        </div>
      ) : (
        <SongList
          songs={shown}
          cardMode={cardMode}
          currentSongId={currentSongId}
          playing={playing}
          locked={locked}
          showGrip={!locked && !filtered}
          draggingId={drag.draggingId}
          overId={drag.overId}
          uploadingId={uploadingId}
          onPlay={playSong}
          onMenu={openMenu}
          onSettings={setSettingsSong}
          onMove={moveSong}
          onDelete={deleteSong}
          onUpload={upload}
          onGripDown={drag.handlePointerDown}
        />
      )}
      {playlist && (
        <PlaylistRow
          playlist={playlist}
          locked={locked}
          songs={all}
          onBatchMeta={() => setBatchOpen(true)}
        />
      )}
      {settingsSong && (
        <SongSettingsDialog song={settingsSong} onClose={() => setSettingsSong(null)} />
      )}
      {batchOpen && playlist && (
        <BatchMetaDialog
          playlistId={playlist.id}
          locked={locked}
          onClose={() => setBatchOpen(false)}
        />
      )}
      {menu && (
        <SongContextMenu
          at={menu}
          onClose={() => setMenu(null)}
          onCopy={setCopySong}
          onSegment={setSegmentSong}
        />
      )}
      {copySong && <CopyDialog song={copySong} onClose={() => setCopySong(null)} />}
      {segmentSong && <SegmentEditor song={segmentSong} onClose={() => setSegmentSong(null)} />}
    </section>
  );
}
