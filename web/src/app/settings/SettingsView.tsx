// The settings view: one column of sections, each a title and a card, in this order.
import type { ComponentType } from "react";
import { AccountSection } from "./AccountSection";
import { AppearanceSection } from "./AppearanceSection";
import { BackupSection } from "./BackupSection";
import { BrandingSection } from "./BrandingSection";
import { ClosingCard } from "./ClosingCard";
import { CloudSection } from "./CloudSection";
import { HotkeySection } from "./HotkeySection";
import { NotificationSection } from "./NotificationSection";
import { PlaybackDefaultsSection } from "./PlaybackDefaultsSection";
import { PresenterSection } from "./PresenterSection";
import { SettingCopiesSection } from "./SettingCopiesSection";
import { SettingsSection } from "./SettingsSection";
import { StorageSection } from "./StorageSection";
import { VersionSection } from "./VersionSection";
import { useAppStore } from "../store/appStore";
import "./settings.css";

const SECTIONS: { name: string; title?: string; Body: ComponentType }[] = [
  { name: "appearance", title: "外观（FR-M10-01）", Body: AppearanceSection },
  { name: "hotkeys", title: "快捷键（FR-M10-02 · 自定义）", Body: HotkeySection },
  { name: "playback", title: "播放默认参数（FR-M10-03）", Body: PlaybackDefaultsSection },
  { name: "backup", title: "本地数据备份与恢复（FR-M10-04）", Body: BackupSection },
  { name: "cloud", title: "云空间备份与恢复（FR-M10-04）", Body: CloudSection },
  { name: "storage", title: "缓存与空间（FR-M10-06）", Body: StorageSection },
  { name: "presenter", title: "司仪宝 / 遥控器（M1.7 · FR-M1-70）", Body: PresenterSection },
  { name: "notifications", title: "通知（FR-M2-07）", Body: NotificationSection },
  { name: "version", title: "版本与诊断（FR-M10-07 / FR-M10-08）", Body: VersionSection },
  { name: "branding", title: "自定义品牌", Body: BrandingSection },
  { name: "account", title: "账号", Body: AccountSection },
  { name: "closing", Body: ClosingCard },
];

export function SettingsView() {
  const hasCopies = useAppStore((s) => s.settingCopies.length > 0);
  return (
    <div className="settings-view" data-view="settings">
      {hasCopies && (
        <SettingsSection name="copies" title="设置冲突副本">
          <SettingCopiesSection />
        </SettingsSection>
      )}
      {SECTIONS.map(({ name, title, Body }) => (
        <SettingsSection key={name} name={name} title={title}>
          <Body />
        </SettingsSection>
      ))}
    </div>
  );
}
