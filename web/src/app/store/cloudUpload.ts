// Copies a song's local audio into the account's cloud storage and records where it went.
import { api } from "../../api/api";
import { ApiError } from "../../api/errors";
import { updateRecord } from "../../data/changes";
import { localdb } from "../../data/localdb";
import type { LocalBlob } from "../../data/records";
import type { PushResult } from "../../data/sync";
import { conflictText } from "./notices";
import { takeNewCopies } from "../../data/conflicts";
import { pushAndRecord } from "./pushPending";
import { songUrlCache } from "./songUrlCache";
import type { StoreAccess } from "./storeAccess";

/** SHA-256 of the whole content as 64 lower-case hexadecimal digits. */
export async function sha256Hex(blob: Blob): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", await blob.arrayBuffer());
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

export async function notifyConflicts(access: StoreAccess, result: PushResult | null) {
  const made = takeNewCopies();
  if (!result?.conflicts && made === 0) return;
  await access.get().reload();
  access.get().notify(conflictText(Math.max(made, result?.conflicts ?? 0)), "warn");
}

function errorMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : "";
  return message || "上传失败";
}

/** The waits before each new try of a call the cloud answered busy (503); then it fails. */
export const BUSY_RETRY_DELAYS_MS = [1000, 2000, 4000, 8000];

async function retryingBusy<T>(call: () => Promise<T>): Promise<T> {
  for (const delay of BUSY_RETRY_DELAYS_MS) {
    try {
      return await call();
    } catch (error) {
      if (!(error instanceof ApiError) || error.status !== 503) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, delay * (0.75 + Math.random() / 2)));
  }
  return call();
}

/** Copies the audio into the cloud and records its new key on the song; rejects on failure. */
export async function storeSongAudio(id: string, local: LocalBlob): Promise<void> {
  const hash = await sha256Hex(local.blob);
  const prepared = await retryingBusy(() =>
    api.filesPrepare(local.name, hash, local.size, local.mime, "audio"),
  );
  const fileId = prepared?.file?.id;
  if (!fileId) throw new Error("上传前置失败");
  const uploadUrl = prepared.upload_url;
  if (uploadUrl) await retryingBusy(() => api.filesUploadRaw(uploadUrl, local.blob));
  await updateRecord("song", id, {
    cloud_key: fileId,
    file_hash: hash,
    file_size: local.size,
    source: "cloud",
  });
  songUrlCache.delete(id);
}

/** A song whose audio did not reach the cloud, and why. */
export interface UploadFailure {
  title: string;
  message: string;
}

/** One notice for every song of an import left without a cloud copy. */
export function leftLocalText(failures: readonly UploadFailure[]): string {
  const names = failures.map((failure) => `「${failure.title}」`).join("、");
  return `${names}上云失败，只留在本机：${failures[0].message}`;
}

/** Never rejects: every outcome ends in a notice (or in silence when asked for). */
export async function uploadSong(
  access: StoreAccess,
  id: string,
  silent: boolean,
  deferSync: boolean,
): Promise<void> {
  const failure = await uploadSongReportingFailure(access, id, silent, deferSync);
  if (failure) {
    access
      .get()
      .notify(`「${failure.title}」上云失败：${failure.message}`, silent ? "warn" : "err");
  }
}

/** As `uploadSong`, but a failed copy is handed back instead of shown. */
export async function uploadSongReportingFailure(
  access: StoreAccess,
  id: string,
  silent: boolean,
  deferSync: boolean,
): Promise<UploadFailure | null> {
  const { set, get } = access;
  const song = await localdb.songs.get(id);
  if (!song) return null;
  if (song.cloud_key) {
    if (!silent) get().notify("该音乐已在云端", "warn");
    return null;
  }
  const local = await localdb.localBlobs.get(id);
  if (!local) {
    if (!silent) get().notify("未找到本地音源文件", "err");
    return null;
  }
  try {
    await storeSongAudio(id, local);
    await get().reload();
  } catch (error) {
    return { title: song.title, message: errorMessage(error) };
  }
  api.profile().then(
    (profile) => set({ profile }),
    () => undefined,
  );
  if (deferSync) return null;
  const pushed = await pushAndRecord(access);
  if (silent) return null;
  const made = takeNewCopies();
  if (pushed?.conflicts || made > 0) {
    await get().reload();
    const conflicts = Math.max(made, pushed?.conflicts ?? 0);
    get().notify(`「${song.title}」已上传云空间，但${conflictText(conflicts)}`, "warn");
  } else if (pushed) {
    get().notify(`「${song.title}」已上传云空间，手机端已可播放`, "ok");
  } else {
    get().notify(`「${song.title}」已上传云空间（同步稍后自动重试）`, "warn");
  }
  return null;
}
