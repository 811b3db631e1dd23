// What the backup section's buttons do: export, restore from a file, and the cloud rebuild.
import { loadSnapshot } from "../../data/sync";
import { downloadThroughShell, startBrowserDownload } from "../../lib/browserDownload";
import { engineErrorText } from "../../lib/engineErrorText";
import { isDesktopShell } from "../../native/bridge";
import { useAppStore } from "../store/appStore";
import { announceNewCopies } from "../store/pushPending";
import { backupFileName, buildBackup, restoreBackup, type RestoreCount } from "./backupFile";
import { clearLocalContent } from "./localRebuild";

/**
 * Writes the backup file. Inside the desktop program the notice waits until the file exists and
 * says where it is, or says why there is none; a browser keeps its download to itself.
 */
export async function exportBackup(desktop = isDesktopShell): Promise<void> {
  const { notify } = useAppStore.getState();
  let blob: Blob;
  try {
    blob = new Blob([await buildBackup()], { type: "application/json" });
  } catch (error) {
    notify(`导出备份失败：${engineErrorText(error)}`, "err");
    return;
  }
  if (!desktop) {
    startBrowserDownload(blob, backupFileName(), false);
    notify("备份已导出（.vemtbak，FR-M10-04）", "ok");
    return;
  }
  const report = await downloadThroughShell(blob, backupFileName());
  if (report.state === "saved") notify(`备份已导出到 ${report.path}（.vemtbak，FR-M10-04）`, "ok");
  else notify(`备份导出失败，没有写出文件：${report.error}`, "err");
}

export async function restoreFromFile(file: File): Promise<void> {
  const { notify, reload } = useAppStore.getState();
  let count: RestoreCount;
  try {
    count = await restoreBackup(await file.text());
  } catch {
    notify("备份文件解析失败，请选择 .vemtbak / .json 备份文件", "err");
    return;
  }
  await reload();
  const restored = "备份导入完成，共恢复 " + count.restored + " 条数据（FR-M10-04）";
  if (count.skipped === 0) notify(restored, "ok");
  else notify(restored + "，跳过 " + count.skipped + " 条格式不符的数据", "warn");
}

/** The rebuild after its confirmation; a failed refill says so and leaves a snapshot due. */
export async function rebuildFromCloud(): Promise<void> {
  const { notify, reload } = useAppStore.getState();
  if (!useAppStore.getState().logged) {
    notify("请先登录后再清空并重拉", "warn");
    return;
  }
  try {
    await clearLocalContent();
    notify("本地数据已清空，正在从云端重新拉取", "ok");
    await loadSnapshot();
    await announceNewCopies({ set: useAppStore.setState, get: useAppStore.getState });
  } catch {
    notify("从云端重新拉取失败，下次同步时将重新拉取全部数据", "err");
  } finally {
    await reload();
  }
}
