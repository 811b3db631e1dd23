// The active playlist's own actions under its songs.
import { useState } from "react";
import type { Playlist, Song } from "../../data/records";
import { IconTrash } from "../icons";
import { exportPlaylistM3u } from "../playlistExport/playlistExport";
import {
  deletePlaylistAfterConfirm,
  packPlaylist,
  renamePlaylistByPrompt,
  type PackingProgress,
} from "../shell/playlistActions";

export function PlaylistRow(props: {
  playlist: Playlist;
  locked: boolean;
  songs: Song[];
  onBatchMeta: () => void;
}) {
  const { playlist, locked, songs } = props;
  const [packing, setPacking] = useState<PackingProgress | null>(null);
  return (
    <div className="music-playlist-row">
      <button
        type="button"
        className="btn"
        disabled={locked}
        onClick={() => void renamePlaylistByPrompt(playlist.id, playlist.name)}
      >
        重命名歌单
      </button>
      <button
        type="button"
        className="btn danger"
        disabled={locked}
        onClick={() => void deletePlaylistAfterConfirm(playlist.id, playlist.name)}
      >
        <IconTrash width={14} height={14} /> 删除歌单
      </button>
      <button type="button" className="btn" onClick={() => void exportPlaylistM3u(playlist, songs)}>
        导出 m3u
      </button>
      <button
        type="button"
        className="btn"
        disabled={packing !== null}
        title="音频文件 + 播放清单打包 zip"
        onClick={() => void packPlaylist(playlist, songs, setPacking)}
      >
        {packing ? `打包中 ${packing.done}/${packing.total}…` : "导出歌单包"}
      </button>
      <button
        type="button"
        className="btn"
        disabled={locked || songs.length === 0}
        title="批量设置歌单内全部曲目的歌手/专辑"
        onClick={props.onBatchMeta}
      >
        批量信息
      </button>
    </div>
  );
}
