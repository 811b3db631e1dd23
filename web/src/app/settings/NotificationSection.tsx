// The reminder switch and the state of the system's notification permission.
import { useState } from "react";
import { notificationPermission, requestNotificationPermission } from "../reminders/reminders";
import { useAppStore } from "../store/appStore";
import { SettingsRow } from "./SettingsSection";

const PERMISSION_TEXT: Record<string, string> = {
  granted: "通知权限已授予",
  denied: "通知权限被拒绝（请在系统设置中允许）",
  default: "尚未授予通知权限",
  unsupported: "当前环境不支持系统通知",
};

export function NotificationSection() {
  const enabled = useAppStore((s) => s.setting?.ui_state?.reminder_enabled !== false);
  const updateSetting = useAppStore((s) => s.updateSetting);
  const notify = useAppStore((s) => s.notify);
  const [permission, setPermission] = useState(() => PERMISSION_TEXT[notificationPermission()]);

  async function toggle() {
    const next = !enabled;
    if (next && !(await requestNotificationPermission())) {
      notify("未获得通知权限，无法开启档期提醒", "err");
      setPermission(PERMISSION_TEXT.denied);
      return;
    }
    await updateSetting((stored) => ({
      ui_state: { ...(stored?.ui_state ?? {}), reminder_enabled: next },
    }));
    setPermission(PERMISSION_TEXT[notificationPermission()]);
    notify(next ? "档期提醒已开启：当天 9 点后与提前 1 天各提醒一次" : "档期提醒已关闭", "ok");
  }

  return (
    <>
      <SettingsRow label="档期提醒">
        <button
          type="button"
          className={"btn sm" + (enabled ? " primary" : "")}
          onClick={() => void toggle()}
        >
          {enabled ? "已开启" : "已关闭"}
        </button>
        <span className="tiny">{permission}</span>
      </SettingsRow>
      <p className="tiny">
        当天 9 点后提醒今日档期；提前 1 天提醒明日档期。同一天不重复打扰，已取消的档期不提醒。
      </p>
    </>
  );
}
