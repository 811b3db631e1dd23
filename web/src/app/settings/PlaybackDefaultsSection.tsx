// Fades, crossfade, start-up volume and the loop mode of new playlists.
import type { LoopMode, PlaybackDefaults } from "../../data/records";
import { LOOP_MODE_LABELS } from "../player/loopModes";
import { useAppStore } from "../store/appStore";
import { DraftNumberField } from "./DraftNumberField";
import {
  DEFAULT_LOOP_CHOICES,
  FADE_FIELDS,
  msFromField,
  volumeField,
  volumeFromField,
  withDefault,
} from "./playbackDefaults";

export function PlaybackDefaultsSection() {
  const defaults = useAppStore((s) => s.setting?.playback_defaults);
  const updateSetting = useAppStore((s) => s.updateSetting);
  // Laid over the stored defaults when the write runs, so a quick edit of another field never
  // writes back the value this one had before an earlier write landed.
  const store = (patch: PlaybackDefaults) => {
    void updateSetting((stored) => ({
      playback_defaults: withDefault(stored?.playback_defaults, patch),
    }));
  };
  return (
    <>
      <div className="playback-defaults">
        {FADE_FIELDS.map((field) => (
          <label key={field.key} className="playback-field">
            <span className="tiny">{field.label}</span>
            <span className="row">
              <DraftNumberField
                label={field.label}
                value={defaults?.[field.key] ?? field.shown}
                min={0}
                max={8000}
                step={100}
                onStore={(typed) => store({ [field.key]: msFromField(typed) })}
              />
              <span className="tiny"> ms</span>
            </span>
          </label>
        ))}
        <label className="playback-field">
          <span className="tiny">默认音量</span>
          <span className="row">
            <DraftNumberField
              label="默认音量"
              value={volumeField(defaults)}
              min={0}
              max={100}
              step={5}
              onStore={(typed) => store({ default_volume: volumeFromField(typed) })}
            />
            <span className="tiny"> %</span>
          </span>
        </label>
        <label className="playback-field">
          <span className="tiny">新歌单默认循环</span>
          <select
            className="input"
            aria-label="新歌单默认循环"
            value={defaults?.default_loop_mode ?? "sequence"}
            onChange={(event) =>
              store({ default_loop_mode: event.currentTarget.value as LoopMode })
            }
          >
            {DEFAULT_LOOP_CHOICES.map((mode) => (
              <option key={mode} value={mode}>
                {LOOP_MODE_LABELS[mode]}
              </option>
            ))}
          </select>
        </label>
      </div>
      <p className="tiny">歌曲未单独设置淡入淡出时使用默认值；方案保存后多端通用。</p>
    </>
  );
}
