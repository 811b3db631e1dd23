// The settings view: one column of sections, each a title and a card, in this order.
import type { ComponentType } from "react";
import { AccountSection } from "./AccountSection";
import { AppearanceSection } from "./AppearanceSection";
import { BackupSection } from "./BackupSection";
import { HotkeySection } from "./HotkeySection";
import { PlaybackDefaultsSection } from "./PlaybackDefaultsSection";
import { PresenterSection } from "./PresenterSection";
import { SettingsSection } from "./SettingsSection";
import "./settings.css";

const SECTIONS: { name: string; title?: string; Body: ComponentType }[] = [
  { name: "appearance", title: "外观（FR-M10-01）", Body: AppearanceSection },
  { name: "hotkeys", title: "快捷键（FR-M10-02 · 自定义）", Body: HotkeySection },
  { name: "playback", title: "播放默认参数（FR-M10-03）", Body: PlaybackDefaultsSection },
  { name: "backup", title: "本地数据备份与恢复（FR-M10-04）", Body: BackupSection },
  { name: "presenter", title: "司仪宝 / 遥控器（M1.7 · FR-M1-70）", Body: PresenterSection },
  { name: "account", title: "账号", Body: AccountSection },
];

export function SettingsView() {
  return (
    <div className="settings-view" data-view="settings">
      {SECTIONS.map(({ name, title, Body }) => (
        <SettingsSection key={name} name={name} title={title}>
          <Body />
        </SettingsSection>
      ))}
    </div>
  );
}
