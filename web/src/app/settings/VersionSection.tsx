// Edition and version with the update check, and the crash records with their switch.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../api/api";
import type { UpdateInfo } from "../../api/types";
import { openInstallGuide } from "../installGuide/InstallGuide";
import { useAppStore } from "../store/appStore";
import { isWebAddress } from "./cloudFormat";
import { clearCrashLog, crashCount, uploadCrashLog } from "./crashRecords";
import { IS_DESKTOP, IS_WINDOWS, versionText } from "./installFlags";
import { SettingsRow } from "./SettingsSection";

export function VersionSection() {
  const platform = useAppStore((s) => s.platform);
  const crashReport = useAppStore((s) => s.setting?.crash_report);
  const updateSetting = useAppStore((s) => s.updateSetting);
  const notify = useAppStore((s) => s.notify);
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [checking, setChecking] = useState(false);
  const [count, setCount] = useState(0);
  const [uploading, setUploading] = useState(false);

  const recount = useCallback(() => {
    crashCount().then(setCount, () => setCount(0));
  }, []);
  useEffect(recount, [recount]);

  async function check() {
    setChecking(true);
    const version = versionText();
    try {
      const answer = await api.updateCheck(IS_DESKTOP ? platform : "web", version);
      setUpdate(answer);
      notify(
        answer?.update_available
          ? "发现新版本 v" + answer.latest + "，可前往下载"
          : "当前已是最新版本（v" + version + "）",
        "ok",
      );
    } catch {
      notify("检查更新失败：服务不可达", "err");
    } finally {
      setChecking(false);
    }
  }

  async function clear() {
    await clearCrashLog();
    recount();
    notify("已清除诊断记录", "ok");
  }

  async function upload() {
    if (count === 0) return;
    setUploading(true);
    try {
      const sent = await uploadCrashLog();
      notify("已上传 " + sent + " 条诊断记录并清除本机副本", "ok");
    } catch {
      notify("上传失败：服务不可达", "err");
    } finally {
      recount();
      setUploading(false);
    }
  }

  const offered = update?.update_available && isWebAddress(update.url) ? update : null;
  return (
    <>
      <div className="settings-grid">
        <SettingsRow label="当前版本">
          <span>{(IS_DESKTOP ? "桌面版" : "Web 预览版") + " v" + versionText()}</span>
          <button type="button" className="btn sm" disabled={checking} onClick={() => void check()}>
            {checking ? "检查中…" : "检查更新"}
          </button>
          {offered && (
            <a
              className="btn sm primary"
              href={offered.url}
              target="_blank"
              rel="noopener noreferrer"
            >
              {"下载 v" + offered.latest}
            </a>
          )}
          {IS_WINDOWS && (
            <button type="button" className="btn sm" onClick={openInstallGuide}>
              Windows 安装指引
            </button>
          )}
        </SettingsRow>
        <SettingsRow label="崩溃与诊断记录">
          <span>{count > 0 ? "本机有 " + count + " 条记录" : "暂无记录"}</span>
          {count > 0 && (
            <button type="button" className="btn sm" onClick={() => void clear()}>
              清除
            </button>
          )}
        </SettingsRow>
        <SettingsRow label="诊断上传">
          <button
            type="button"
            className="btn sm"
            disabled={count === 0 || uploading}
            onClick={() => void upload()}
          >
            {uploading ? "上传中…" : "上传 " + count + " 条记录"}
          </button>
        </SettingsRow>
        <SettingsRow label="自动记录崩溃">
          <button
            type="button"
            className={"btn sm" + (crashReport === false ? "" : " primary")}
            onClick={() =>
              void updateSetting((stored) => ({ crash_report: stored?.crash_report === false }))
            }
          >
            {crashReport === false ? "已关闭" : "已开启"}
          </button>
        </SettingsRow>
      </div>
      <p className="tiny">
        诊断信息仅保存在本机；「上传」由你主动点击触发（上传前征得同意），上传后本机副本清除。
      </p>
    </>
  );
}
