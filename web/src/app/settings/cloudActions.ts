// The cloud section's two sequences: downloading all of the account's data and emptying the
// cloud space. Each ends with one notice.
import { api } from "../../api/api";
import type { ArchiveCreated } from "../../api/types";
import { isConflictCopyId } from "../../data/conflicts";
import { localdb } from "../../data/localdb";
import { requeueAll } from "../../data/sync";
import { storeSongAudio } from "../store/cloudUpload";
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
 * Uploads again the audio of every cloud song this device holds, since the reset deleted the
 * cloud's files; returns the titles of those it could not.
 */
async function uploadAudioAgain(onProgress: (done: number, total: number) => void) {
  const songs = (await localdb.songs.toArray()).filter(
    (song) => song.cloud_key && !isConflictCopyId(song.id),
  );
  const notUploaded: string[] = [];
  for (const [index, song] of songs.entries()) {
    onProgress(index, songs.length);
    const local = await localdb.localBlobs.get(song.id);
    try {
      if (!local) throw new Error("no local audio");
      await storeSongAudio(song.id, local);
    } catch {
      notUploaded.push(song.title);
    }
  }
  onProgress(songs.length, songs.length);
  return notUploaded;
}

/**
 * Empties the cloud space and uploads this device's records and audio again. The local data
 * is only read: when the reset fails nothing local has changed.
 */
export async function resetCloudSpace(
  onArchive: () => void,
  onProgress: (done: number, total: number) => void = () => {},
): Promise<void> {
  const { syncNow, notify, reload } = useAppStore.getState();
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
    const notUploaded = await uploadAudioAgain(onProgress);
    await reload();
    await syncNow();
    const left = await localdb.opQueue.count();
    if (queued > 0 && left > 0) {
      notify("本机还有 " + left + " 条数据没重传成功，请再点一次「同步到云空间」", "warn");
    }
    if (notUploaded.length > 0) {
      notify(
        notUploaded.length +
          " 首音乐的音频没能重新上传（本机没有音源或上传失败），其他设备暂时无法播放：" +
          notUploaded.join("、"),
        "warn",
      );
    }
  } catch (error) {
    notify(messageOf(error) || "清空云空间失败，请稍后重试", "err");
  }
}
