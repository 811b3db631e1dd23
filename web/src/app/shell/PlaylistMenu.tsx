// The menu of a playlist row: rename, delete and the playlist-wide dialogs, refused for a
// locked playlist, and the two exports, which stay available while it is locked.
import { useInWindow } from "../placeInWindow";
import { useAppStore } from "../store/appStore";
import { exportPlaylistM3u } from "../playlistExport/playlistExport";
import { playlistSongs } from "../store/songSources";
import {
  deletePlaylistAfterConfirm,
  packPlaylist,
  renamePlaylistByPrompt,
  type PackingProgress,
} from "./playlistActions";
import type { PlaylistMenuAt } from "./Sidebar";

export type { PackingProgress };

export type PlaylistDialog = "batchMeta" | "playlistFade";

export function PlaylistMenu(props: {
  at: PlaylistMenuAt;
  onClose: () => void;
  onOpenDialog: (dialog: PlaylistDialog) => void;
  onPacking: (progress: PackingProgress | null) => void;
}) {
  const playlist = props.at.playlist;
  const { ref, place } = useInWindow<HTMLDivElement>(props.at.x, props.at.y);
  const { id, name } = playlist;
  const locked = Boolean(playlist.locked);
  const songs = playlistSongs(useAppStore.getState().songs, id);
  const entries = [
    {
      label: "重命名歌单",
      danger: false,
      disabled: locked,
      run: () => renamePlaylistByPrompt(id, name),
    },
    {
      label: "删除歌单",
      danger: true,
      disabled: locked,
      run: () => deletePlaylistAfterConfirm(id, name),
    },
    { separator: true },
    { label: "导出 m3u", disabled: false, run: () => exportPlaylistM3u(playlist, songs) },
    {
      label: "导出歌单包",
      disabled: songs.length === 0,
      run: () => packPlaylist(playlist, songs, props.onPacking),
    },
    { label: "批量信息", disabled: locked, run: () => props.onOpenDialog("batchMeta") },
    { label: "整单缓入缓出", disabled: locked, run: () => props.onOpenDialog("playlistFade") },
  ];
  return (
    <div className="pl-menu" role="menu" ref={ref} style={place} onMouseLeave={props.onClose}>
      {entries.map((entry, i) =>
        entry.separator ? (
          <hr key={`separator-${i}`} className="pl-menu-sep" />
        ) : (
          <button
            type="button"
            role="menuitem"
            key={entry.label}
            className={"pl-menu-item" + (entry.danger ? " danger" : "")}
            disabled={entry.disabled}
            onClick={() => {
              props.onClose();
              void entry.run?.();
            }}
          >
            {entry.label}
          </button>
        ),
      )}
    </div>
  );
}

export function PackingChip(props: { progress: PackingProgress }) {
  return (
    <div className="packing-chip" role="status">
      打包中 {props.progress.done}/{props.progress.total}…
    </div>
  );
}
