// One fade-in and fade-out for every song of a playlist, or all of them switched off.
import { useState } from "react";
import { useAppStore } from "../store/appStore";
import { ModalCard } from "../dialogs/ModalCard";
import {
  FADE_MAX_SECONDS,
  FADE_STEP_SECONDS,
  fadeNotice,
  fadeTargets,
  initialFadeSeconds,
  ZERO_FADES_NOTICE,
  type FadeSwitch,
} from "./playlistWideRules";
import { usePlaylistBatch } from "./usePlaylistBatch";

export function PlaylistFadeDialog(props: {
  playlistId: string;
  locked: boolean;
  onClose: () => void;
}) {
  const { songs, applying, apply } = usePlaylistBatch(props.playlistId);
  const [initial] = useState(() => initialFadeSeconds(songs));
  const [fadeIn, setFadeIn] = useState(initial.fadeIn);
  const [fadeOut, setFadeOut] = useState(initial.fadeOut);

  const run = async (which: FadeSwitch) => {
    if (props.locked || applying) return;
    const notify = useAppStore.getState().notify;
    if (which === "on" && fadeIn === 0 && fadeOut === 0) {
      notify(ZERO_FADES_NOTICE, "warn");
      return;
    }
    const result = await apply(fadeTargets(which, fadeIn, fadeOut));
    // A refusal keeps the dialog and the store's lock notice.
    if (!result || result.refused) return;
    props.onClose();
    notify(fadeNotice(which, songs.length, fadeIn, fadeOut), "ok");
  };

  const sliders = [
    { label: "淡入 ", value: fadeIn, set: setFadeIn },
    { label: "淡出 ", value: fadeOut, set: setFadeOut },
  ];
  return (
    <ModalCard
      label="整单缓入缓出"
      className="playlist-fade"
      busy={applying}
      onClose={props.onClose}
    >
      <h3 className="dlg-title">整单缓入缓出</h3>
      <p className="dlg-message">
        {`将覆盖歌单内全部 ${songs.length} 首的淡入/淡出设置（下次播放生效）； 想彻底关闭还需清空 设置 → 播放默认 里的淡入淡出。`}
      </p>
      {sliders.map((slider) => (
        <label className="ss-slider" key={slider.label}>
          <span>
            {slider.label}
            {slider.value.toFixed(1)} 秒
          </span>
          <input
            type="range"
            min={0}
            max={FADE_MAX_SECONDS}
            step={FADE_STEP_SECONDS}
            value={slider.value}
            disabled={applying}
            onChange={(e) => slider.set(Number(e.target.value))}
          />
        </label>
      ))}
      <div className="dlg-actions">
        <button
          type="button"
          className="btn"
          disabled={props.locked || applying}
          onClick={() => void run("off")}
        >
          关闭整单淡变
        </button>
        <button type="button" className="btn" disabled={applying} onClick={props.onClose}>
          取消
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={props.locked || applying}
          onClick={() => void run("on")}
        >
          {applying ? "应用中…" : "应用到全部"}
        </button>
      </div>
    </ModalCard>
  );
}
