// Covers everything when the service no longer accepts this version.
import { useState } from "react";
import { KEY, readKey } from "../../api/storage";
import { InstallGuide } from "../installGuide/InstallGuide";
import type { ForcedUpdate } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { isSafeUpdateUrl } from "./updateUrl";

export function ForcedUpdateScreen(props: { update: ForcedUpdate }) {
  const platform = useAppStore((s) => s.platform) || readKey(KEY.platform);
  const [guideOpen, setGuideOpen] = useState(false);
  const { current, latest, url, notes } = props.update;
  const safe = isSafeUpdateUrl(url);
  const label = `立即更新（v${latest}）`;
  return (
    <div className="update-mask">
      <div className="update-card">
        <div className="update-icon">⬆</div>
        <h2>需要更新后继续使用</h2>
        <p>
          当前版本 <b>v{current}</b> 已不再支持，请更新到 <b>v{latest}</b>。
        </p>
        {notes && <div className="update-notes">{notes}</div>}
        {safe ? (
          <a className="btn primary" href={url} target="_blank" rel="noopener noreferrer">
            {label}
          </a>
        ) : (
          <>
            <button type="button" className="btn primary" disabled>
              {label}
            </button>
            <p className="update-tip warn">
              更新链接校验失败（非安全链接），请前往官网手动下载最新版本
            </p>
          </>
        )}
        <p className="update-tip">下载完成安装后重新打开Lumaro即可</p>
        {platform === "win" && (
          <button type="button" className="link-btn" onClick={() => setGuideOpen(true)}>
            下载后安装遇到「Windows 已保护你的电脑」？点此查看安装指引
          </button>
        )}
      </div>
      <InstallGuide open={guideOpen} onClose={() => setGuideOpen(false)} />
    </div>
  );
}
