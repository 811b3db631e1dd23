// The recording format: input device, rate, bit depth and channels, fixed while a take runs.
import { memo } from "react";
import type { RecorderConfig } from "../../audio/recorder/types";
import type { DeviceLists } from "../../audio/recorder/deviceLists";

const RATES = [
  [44100, "44.1 kHz"],
  [48000, "48 kHz"],
] as const;
const DEPTHS = [
  [16, "16 bit"],
  [24, "24 bit"],
] as const;
const CHANNELS = [
  [1, "单声道"],
  [2, "立体声"],
] as const;

function NumberSelect<T extends number>(props: {
  label: string;
  value: T;
  options: readonly (readonly [T, string])[];
  disabled: boolean;
  onChange: (value: T) => void;
}) {
  return (
    <label className="rec-field">
      <span>{props.label}</span>
      <select
        className="input"
        value={props.value}
        disabled={props.disabled}
        onChange={(e) => props.onChange(Number(e.target.value) as T)}
      >
        {props.options.map(([value, text]) => (
          <option key={value} value={value}>
            {text}
          </option>
        ))}
      </select>
    </label>
  );
}

// The program opens the device in its own rate and channel count (the chosen ones only when
// the device refuses that); only the bit depth of the files follows the choice.
const DEVICE_FORMAT_NOTE = "采样率与声道以输入设备自身的格式为准，位深按所选写入。";

export const FormatCard = memo(function FormatCard(props: {
  config: RecorderConfig;
  devices: DeviceLists;
  disabled: boolean;
  /** Whether the device's own format is recorded instead of the chosen rate and channels. */
  deviceFormat: boolean;
  onChange: (config: RecorderConfig) => void;
}) {
  const { config, devices, disabled } = props;
  const set = (part: Partial<RecorderConfig>) => props.onChange({ ...config, ...part });
  return (
    <section className="card rec-format">
      <label className="rec-field rec-device">
        <span>输入设备</span>
        <select
          className="input"
          value={config.deviceId ?? ""}
          disabled={disabled}
          onChange={(e) => set({ deviceId: e.target.value || undefined })}
        >
          <option value="">系统默认</option>
          {devices.native.map((d) => (
            <option key={`n-${d.id}`} value={d.id}>
              {d.name + (d.is_default ? "（默认）" : "")}
            </option>
          ))}
          {devices.browser.map((d) => (
            <option key={`b-${d.deviceId}`} value={d.deviceId}>
              {d.label || "未知输入设备"}
            </option>
          ))}
        </select>
      </label>
      <NumberSelect
        label="采样率"
        value={config.sampleRate}
        options={RATES}
        disabled={disabled}
        onChange={(sampleRate) => set({ sampleRate })}
      />
      <NumberSelect
        label="位深"
        value={config.bitDepth}
        options={DEPTHS}
        disabled={disabled}
        onChange={(bitDepth) => set({ bitDepth })}
      />
      <NumberSelect
        label="声道"
        value={config.channels}
        options={CHANNELS}
        disabled={disabled}
        onChange={(channels) => set({ channels })}
      />
      {props.deviceFormat && <p className="rec-format-note">{DEVICE_FORMAT_NOTE}</p>}
    </section>
  );
});
