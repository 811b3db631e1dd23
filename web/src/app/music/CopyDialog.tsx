// "收藏到歌单": pick another playlist; the copy then finishes in the background.
import { useShallow } from "zustand/react/shallow";
import type { Song } from "../../data/records";
import { IconHeart } from "../icons";
import { ModalCard } from "../dialogs/ModalCard";
import { useAppStore } from "../store/appStore";
import { copySongToPlaylist } from "./copySong";

export function CopyDialog(props: { song: Song; onClose: () => void }) {
  const others = useAppStore(
    useShallow((s) => s.playlists.filter((p) => !p.deleted_at && p.id !== s.activePlaylistId)),
  );
  return (
    <ModalCard label="收藏到歌单" className="copy-card" onClose={props.onClose}>
      <div className="copy-head">
        <IconHeart width={16} height={16} />
        <h3 className="dlg-title">收藏到歌单</h3>
        <button type="button" className="btn" onClick={props.onClose}>
          关闭
        </button>
      </div>
      <div className="copy-list">
        {others.length === 0 ? (
          <div className="copy-empty">没有其他歌单，请先新建歌单</div>
        ) : (
          others.map((playlist) => (
            <button
              type="button"
              key={playlist.id}
              className="copy-target"
              onClick={() => {
                props.onClose();
                void copySongToPlaylist(props.song.id, playlist);
              }}
            >
              {playlist.name}
            </button>
          ))
        )}
      </div>
    </ModalCard>
  );
}
