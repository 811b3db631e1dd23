// One artist and/or album for every song of a playlist; empty fields leave each song's own.
import { useState } from "react";
import { useAppStore } from "../store/appStore";
import { ModalCard } from "../dialogs/ModalCard";
import { batchMetaFields, batchMetaNotice, NOTHING_TO_FILL_NOTICE } from "./playlistWideRules";
import { usePlaylistBatch } from "./usePlaylistBatch";

export function BatchMetaDialog(props: {
  playlistId: string;
  locked: boolean;
  onClose: () => void;
}) {
  const { songs, applying, apply } = usePlaylistBatch(props.playlistId);
  const [artist, setArtist] = useState("");
  const [album, setAlbum] = useState("");

  const run = async () => {
    if (props.locked || applying) return;
    const notify = useAppStore.getState().notify;
    const patch = batchMetaFields(artist, album);
    if (!patch) {
      notify(NOTHING_TO_FILL_NOTICE, "warn");
      return;
    }
    const result = await apply(patch);
    // A refusal keeps the dialog and the store's lock notice; nothing was applied to the rest.
    if (!result || result.refused) return;
    props.onClose();
    notify(batchMetaNotice(result.changed), "ok");
  };

  return (
    <ModalCard
      label="批量元数据（FR-M1-12）"
      className="batch-meta"
      busy={applying}
      onClose={props.onClose}
    >
      <h3 className="dlg-title">批量元数据（FR-M1-12）</h3>
      <p className="dlg-message">将应用到本歌单全部 {songs.length} 首；留空的字段不修改。</p>
      <label className="dlg-field">
        <span className="dlg-label">歌手（统一设置为）</span>
        <input
          className="input"
          placeholder="如：现场乐队 / 留空不改"
          value={artist}
          disabled={applying}
          onChange={(e) => setArtist(e.target.value)}
        />
      </label>
      <label className="dlg-field">
        <span className="dlg-label">专辑（统一设置为）</span>
        <input
          className="input"
          placeholder="如：2026 婚礼精选 / 留空不改"
          value={album}
          disabled={applying}
          onChange={(e) => setAlbum(e.target.value)}
        />
      </label>
      <div className="dlg-actions">
        <button type="button" className="btn" disabled={applying} onClick={props.onClose}>
          取消
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={props.locked || applying}
          onClick={() => void run()}
        >
          {applying ? "应用中…" : "应用到全部"}
        </button>
      </div>
    </ModalCard>
  );
}
