// The active playlist's own actions under its songs.
import type { Playlist } from "../../data/records";
import { openConfirm, openPrompt } from "../dialogs/dialogStore";
import { IconTrash } from "../icons";
import { useAppStore } from "../store/appStore";

async function rename(playlist: Playlist): Promise<void> {
  const answer = await openPrompt({
    title: "重命名歌单",
    label: "歌单名称",
    initial: playlist.name,
  });
  const name = answer?.trim();
  if (name) await useAppStore.getState().renamePlaylist(playlist.id, name);
}

async function remove(playlist: Playlist): Promise<void> {
  const sure = await openConfirm({
    title: "删除歌单",
    message: `删除歌单「${playlist.name}」？删除后将无法恢复。`,
    confirmText: "删除",
    danger: true,
  });
  if (sure) await useAppStore.getState().deletePlaylist(playlist.id);
}

export function PlaylistRow(props: {
  playlist: Playlist;
  locked: boolean;
  songCount: number;
  onBatchMeta: () => void;
}) {
  const { playlist, locked } = props;
  return (
    <div className="music-playlist-row">
      <button type="button" className="btn" disabled={locked} onClick={() => void rename(playlist)}>
        重命名歌单
      </button>
      <button
        type="button"
        className="btn danger"
        disabled={locked}
        onClick={() => void remove(playlist)}
      >
        <IconTrash width={14} height={14} /> 删除歌单
      </button>
      <button
        type="button"
        className="btn"
        disabled={locked || props.songCount === 0}
        title="批量设置歌单内全部曲目的歌手/专辑"
        onClick={props.onBatchMeta}
      >
        批量信息
      </button>
    </div>
  );
}
