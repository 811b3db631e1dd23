// Links a song of one of the playlists to the item; linking never starts playback.
import { useState } from "react";
import type { Playlist, RundownItem, Song } from "../../data/records";
import { IconMusic, IconStarFilled } from "../icons";
import { Modal } from "./Modal";

export function SongPicker(props: {
  item: RundownItem;
  playlists: Playlist[];
  songs: Song[];
  onLink(songId: string | null): void;
  onClose(): void;
}) {
  const playlists = props.playlists.filter((p) => !p.deleted_at);
  const [playlistId, setPlaylistId] = useState(playlists[0]?.id ?? "");
  const live = props.songs.filter((s) => !s.deleted_at);
  const shown = live.filter((s) => s.playlist_id === playlistId);
  const choose = (songId: string | null) => {
    props.onLink(songId);
    props.onClose();
  };
  return (
    <Modal title={`为「${props.item.title}」选歌`} label="选歌" onClose={props.onClose}>
      <div className="stage-picker-tools">
        <select
          className="input"
          value={playlistId}
          onChange={(e) => setPlaylistId(e.target.value)}
        >
          <option value="">选择歌单…</option>
          {playlists.map((p) => (
            <option key={p.id} value={p.id}>
              {`${p.name}（${live.filter((s) => s.playlist_id === p.id).length}）`}
            </option>
          ))}
        </select>
        {props.item.linked_song_id && (
          <button type="button" className="btn" onClick={() => choose(null)}>
            取消关联
          </button>
        )}
      </div>
      <div className="stage-picker-list" style={{ maxHeight: 360 }}>
        {shown.length === 0 && (
          <p className="stage-empty">{playlistId ? "该歌单暂无歌曲" : "请先选择歌单"}</p>
        )}
        {shown.map((s) => {
          const linked = s.id === props.item.linked_song_id;
          return (
            <button
              key={s.id}
              type="button"
              className={"stage-picker-row" + (linked ? " on" : "")}
              onClick={() => choose(s.id)}
            >
              {linked ? <IconStarFilled width={15} /> : <IconMusic width={15} />}
              <span className="stage-ellipsis">{s.title}</span>
              <span className="stage-muted">{s.artist || "—"}</span>
            </button>
          );
        })}
      </div>
    </Modal>
  );
}
