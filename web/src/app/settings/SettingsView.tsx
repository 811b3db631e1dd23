// The settings view: one column of sections, each a title and a card.
import { AccountSection } from "./AccountSection";
import { AppearanceSection } from "./AppearanceSection";
import { BackupSection } from "./BackupSection";
import { HotkeySection } from "./HotkeySection";
import { PlaybackDefaultsSection } from "./PlaybackDefaultsSection";
import { PresenterSection } from "./PresenterSection";
import { SettingsSection } from "./SettingsSection";
import "./settings.css";

export function SettingsView() {
  return (
    <div className="settings-view" data-view="settings">
      <SettingsSection name="appearance" title="外观（FR-M10-01）">
        <AppearanceSection />
      </SettingsSection>
      <SettingsSection name="hotkeys" title="快捷键（FR-M10-02 · 自定义）">
        <HotkeySection />
      </SettingsSection>
      <SettingsSection name="playback" title="播放默认参数（FR-M10-03）">
        <PlaybackDefaultsSection />
      </SettingsSection>
      <SettingsSection name="backup" title="本地数据备份与恢复（FR-M10-04）">
        <BackupSection />
      </SettingsSection>
      <SettingsSection name="presenter" title="司仪宝 / 遥控器（M1.7 · FR-M1-70）">
        <PresenterSection />
      </SettingsSection>
      <SettingsSection name="account" title="账号">
        <AccountSection />
      </SettingsSection>
    </div>
  );
}
