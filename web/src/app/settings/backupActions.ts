// What the backup section's buttons do: export, restore from a file, and the cloud rebuild.
import { loadSnapshot } from "../../data/sync";
import { startBrowserDownload } from "../../lib/browserDownload";
import { useAppStore } from "../store/appStore";
import { announceNewCopies } from "../store/pushPending";
import { backupFileName, buildBackup, restoreBackup, type RestoreCount } from "./backupFile";
import { clearLocalContent } from "./localRebuild";

export async function exportBackup(): Promise<void> {
  const text = await buildBackup();
  startBrowserDownload(new Blob([text], { type: "application/json" }), backupFileName());
  useAppStore.getState().notify("备份已导出（.vemtbak，FR-M10-04）", "ok");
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
