// The cloud section's two sequences: downloading all of the account's data and emptying the
// cloud space. Each ends with one notice.
import { api } from "../../api/api";
import type { ArchiveCreated } from "../../api/types";
import { localdb } from "../../data/localdb";
import { requeueAll } from "../../data/sync";
import { startBrowserDownload } from "../../lib/browserDownload";
import { useAppStore } from "../store/appStore";
import {
  countsSummary,
  countsTotal,
  entityLabel,
  formatSize,
  snapshotFileName,
} from "./cloudFormat";

export type DownloadPhase = "sync" | "archive" | "download";

const messageOf = (error: unknown) =>
  error && typeof error === "object" && typeof (error as Error).message === "string"
    ? (error as Error).message
    : "";

async function queuedCount(): Promise<number> {
  try {
    return await localdb.opQueue.count();
  } catch {
    return 0;
  }
}

function downloadNotice(created: ArchiveCreated, notUploaded: number): [string, "ok" | "warn"] {
  const summary = countsSummary(created.counts);
  const size = "（" + formatSize(created.size) + "）";
  if (countsTotal(created.counts) === 0) {
    return ["云端暂无数据，请先在每台设备上点「同步到云空间」", "warn"];
  }
  if (notUploaded > 0) {
    const done = summary ? "（已下载：" + summary + "）" : "";
    return ["仍有 " + notUploaded + " 条改动未上传，本次下载的数据可能不完整" + done, "warn"];
  }
  return [summary ? "已下载：" + summary + size : "数据已下载" + size, "ok"];
}

/** Synchronises (twice when changes remain), packs the archive and saves it unread. */
export async function downloadAllData(
  onPhase: (phase: DownloadPhase) => void,
  onArchive: () => void,
): Promise<void> {
  const { syncNow, notify } = useAppStore.getState();
  onPhase("sync");
  await syncNow();
  let notUploaded = await queuedCount();
  if (notUploaded > 0) {
    await syncNow();
    notUploaded = await queuedCount();
  }
  onPhase("archive");
  let created: ArchiveCreated;
  try {
    created = (await api.archiveCreate()) ?? ({} as ArchiveCreated);
  } catch (error) {
    const message = messageOf(error);
    notify(message ? "打包失败：" + message : "打包失败，请稍后重试", "err");
    return;
  } finally {
    onArchive();
  }
  onPhase("download");
  try {
    const blob = await api.archiveDownload();
    startBrowserDownload(blob, snapshotFileName());
  } catch (error) {
    const message = messageOf(error);
    notify(message ? "下载失败：" + message : "下载失败，请稍后重试", "err");
    return;
  }
  const [text, kind] = downloadNotice(created, notUploaded);
  notify(text, kind);
}

function resetSummary(reply: Awaited<ReturnType<typeof api.cloudReset>>): string {
  const parts: string[] = [];
  const deleted = reply?.deleted;
  if (deleted && typeof deleted === "object") {
    for (const [key, n] of Object.entries(deleted)) {
      if (typeof n === "number" && n > 0) parts.push(entityLabel(key) + " " + n);
    }
  }
  if (reply?.files_deleted > 0) parts.push("云端文件 " + reply.files_deleted);
  if (reply?.archives_deleted > 0) parts.push("数据快照 " + reply.archives_deleted);
  return parts.length > 0 ? "云空间已清空（" + parts.join(" · ") + "）" : "云空间已清空";
}

/**
 * Empties the cloud space and uploads this device's records again. The local data is only
 * read: when the reset fails nothing local has changed.
 */
export async function resetCloudSpace(onArchive: () => void): Promise<void> {
  const { syncNow, notify } = useAppStore.getState();
  try {
    const reply = await api.cloudReset();
    let queued = 0;
    try {
      queued = await requeueAll();
    } catch {
      queued = 0;
    }
    notify(resetSummary(reply), "ok");
    onArchive();
    await syncNow();
    const left = await localdb.opQueue.count();
    if (queued > 0 && left > 0) {
      notify("本机还有 " + left + " 条数据没重传成功，请再点一次「同步到云空间」", "warn");
    }
  } catch (error) {
    notify(messageOf(error) || "清空云空间失败，请稍后重试", "err");
  }
}
