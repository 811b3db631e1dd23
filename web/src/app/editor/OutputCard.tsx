// Export as a file, or send into the current playlist.
import { useAppStore } from "../store/appStore";
import type { ClipEditor } from "./useClipEditor";

export function OutputCard({ editor }: { editor: ClipEditor }) {
  const playlistName = useAppStore(
    (s) => s.playlists.find((playlist) => playlist.id === s.activePlaylistId)?.name,
  );
  const idle = editor.busy === "";
  return (
    <div className="card row wrap clip-output">
      <button
        type="button"
        className="btn primary"
        disabled={!idle}
        onClick={() => void editor.exportClip("wav")}
      >
        导出 WAV
      </button>
      <button
        type="button"
        className="btn"
        disabled={!idle}
        onClick={() => void editor.exportClip("mp3")}
      >
        导出 MP3 320k
      </button>
      <button
        type="button"
        className="btn"
        disabled={!idle}
        onClick={() => void editor.sendToPlaylist()}
      >
        发送到当前歌单
      </button>
      <span className="tiny">歌单：{playlistName ?? "未选择"}</span>
    </div>
  );
}
