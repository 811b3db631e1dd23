// One song's metadata, fades, own play mode and gain, edited on a copy and saved at once.
import { useState } from "react";
import { formatLength, formatMmSs } from "../../audio/timeText";
import type { Song } from "../../data/records";
import { useAppStore } from "../store/appStore";
import { ModalCard } from "../dialogs/ModalCard";
import { gainText, PLAY_MODE_CHOICES, songSettingsPatch } from "./songSettingsRules";

export function SongSettingsDialog(props: { song: Song; onClose: () => void }) {
  const { song, onClose } = props;
  const updateSong = useAppStore((s) => s.updateSong);
  const locked = useAppStore((s) => s.locked);
  const [draft, setDraft] = useState<Song>(() => ({ ...song }));
  const edit = (patch: Partial<Song>) => setDraft((d) => ({ ...d, ...patch }));

  const save = async () => {
    if (locked) return;
    await updateSong(song.id, songSettingsPatch(song, draft));
    onClose();
  };

  return (
    <ModalCard label={song.title} className="song-settings" onClose={onClose}>
      <h3 className="dlg-title">{song.title}</h3>
      <div className="ss-sub">全曲 {formatLength(song.duration_ms || 0)}</div>

      <section className="ss-section">
        <h4>元数据（FR-M1-12）</h4>
        <div className="ss-grid">
          <label className="dlg-field">
            <span className="dlg-label">歌名</span>
            <input
              className="input"
              value={draft.title}
              disabled={locked}
              onChange={(e) => edit({ title: e.target.value })}
            />
          </label>
          <label className="dlg-field">
            <span className="dlg-label">歌手</span>
            <input
              className="input"
              value={draft.artist ?? ""}
              disabled={locked}
              onChange={(e) => edit({ artist: e.target.value || null })}
            />
          </label>
          <label className="dlg-field ss-wide">
            <span className="dlg-label">专辑</span>
            <input
              className="input"
              value={draft.album ?? ""}
              disabled={locked}
              onChange={(e) => edit({ album: e.target.value || null })}
            />
          </label>
        </div>
      </section>

      <section className="ss-section">
        <h4>淡入淡出（FR-M1-21）</h4>
        {(["fade_in_ms", "fade_out_ms"] as const).map((key) => (
          <label className="ss-slider" key={key}>
            <span>
              {key === "fade_in_ms" ? "淡入 " : "淡出 "}
              {formatMmSs(draft[key] || 0)}
            </span>
            <input
              type="range"
              min={0}
              max={30000}
              step={100}
              value={draft[key] || 0}
              onChange={(e) => edit({ [key]: Number(e.target.value) })}
            />
          </label>
        ))}
      </section>

      <section className="ss-section">
        <h4>单曲独立播放模式（FR-M1-23）</h4>
        <div className="ss-modes">
          {PLAY_MODE_CHOICES.map((choice) => (
            <button
              type="button"
              key={choice.value}
              className={"btn" + (draft.play_mode === choice.value ? " primary" : "")}
              onClick={() => edit({ play_mode: choice.value })}
            >
              {choice.label}
            </button>
          ))}
        </div>
      </section>

      <section className="ss-section">
        <h4>单曲增益（FR-M1-26）</h4>
        <label className="ss-slider">
          <span>{gainText(draft.gain_db || 0)}</span>
          <input
            type="range"
            min={-12}
            max={12}
            step={0.5}
            value={draft.gain_db || 0}
            onChange={(e) => edit({ gain_db: Number(e.target.value) })}
          />
        </label>
      </section>

      <div className="dlg-actions">
        <button type="button" className="btn" onClick={onClose}>
          取消
        </button>
        <button type="button" className="btn primary" disabled={locked} onClick={() => void save()}>
          保存设置
        </button>
      </div>
    </ModalCard>
  );
}
