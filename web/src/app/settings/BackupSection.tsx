// The local backup file, its restore, and emptying the local tables to rebuild them from the cloud.
import { useState } from "react";
import { DialogStore } from "../dialogs/dialogStore";
import { exportBackup, rebuildFromCloud, restoreFromFile } from "./backupActions";
import { FilePickButton } from "./FilePickButton";

const BACKUP_HINT =
  "把本机全部数据存成一个 .vemtbak 文件（歌单/音乐/档期/台词/流程单与设置，历史客户资料一并保留，不含音源文件）， " +
  "换电脑或重装软件时用「从备份恢复」还原。文件只保存在你自己的电脑上，不上传。";

export function BackupSection() {
  const [rebuilding, setRebuilding] = useState(false);

  async function rebuild() {
    const confirmed = await DialogStore.getState().openConfirm({
      title: "清空本地数据",
      message: "将清空本机所有本地数据并重新从云端拉取，确定继续？本机尚未上传的改动会丢失。",
      confirmText: "清空并重拉",
      danger: true,
    });
    if (!confirmed) return;
    setRebuilding(true);
    try {
      await rebuildFromCloud();
    } finally {
      setRebuilding(false);
    }
  }

  return (
    <>
      <div className="row wrap">
        <button type="button" className="btn" onClick={() => void exportBackup()}>
          导出本地备份（.vemtbak）
        </button>
        <FilePickButton
          accept=".vemtbak,.json"
          className="btn"
          onFile={(file) => void restoreFromFile(file)}
        >
          从备份恢复
        </FilePickButton>
      </div>
      <p className="tiny">{BACKUP_HINT}</p>
      <div className="settings-danger-zone">
        <button
          type="button"
          className="btn danger"
          disabled={rebuilding}
          onClick={() => void rebuild()}
        >
          清空本地数据并重新拉取
        </button>
        <p className="tiny">危险操作：清空本机数据库后用云端数据重建。</p>
      </div>
    </>
  );
}
