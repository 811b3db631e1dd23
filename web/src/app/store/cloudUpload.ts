// Copies a song's local audio into the account's cloud storage and records where it went.
import { api } from "../../api/api";
import { updateRecord } from "../../data/changes";
import { localdb } from "../../data/localdb";
import type { LocalBlob } from "../../data/records";
import type { PushResult } from "../../data/sync";
import { conflictText } from "./notices";
import { pushAndRecord } from "./pushPending";
import { songUrlCache } from "./songUrlCache";
import type { StoreAccess } from "./storeAccess";

/** SHA-256 of the whole content as 64 lower-case hexadecimal digits. */
export async function sha256Hex(blob: Blob): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", await blob.arrayBuffer());
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

export function notifyConflicts({ get }: StoreAccess, result: PushResult | null): void {
  if (result?.conflicts) get().notify(conflictText(result.conflicts), "warn");
}

function errorMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : "";
  return message || "上传失败";
}

/** Copies the audio into the cloud and records its new key on the song; rejects on failure. */
export async function storeSongAudio(id: string, local: LocalBlob): Promise<void> {
  const hash = await sha256Hex(local.blob);
  const prepared = await api.filesPrepare(local.name, hash, local.size, local.mime, "audio");
  const fileId = prepared?.file?.id;
  if (!fileId) throw new Error("上传前置失败");
  if (prepared.upload_url) await api.filesUploadRaw(prepared.upload_url, local.blob);
  await updateRecord("song", id, {
    cloud_key: fileId,
    file_hash: hash,
    file_size: local.size,
    source: "cloud",
  });
  songUrlCache.delete(id);
}

/** Never rejects: every outcome ends in a notice (or in silence when asked for). */
export async function uploadSong(
  access: StoreAccess,
  id: string,
  silent: boolean,
  deferSync: boolean,
): Promise<void> {
  const { set, get } = access;
  const song = await localdb.songs.get(id);
  if (!song) return;
  if (song.cloud_key) {
    if (!silent) get().notify("该音乐已在云端", "warn");
    return;
  }
  const local = await localdb.localBlobs.get(id);
  if (!local) {
    if (!silent) get().notify("未找到本地音源文件", "err");
    return;
  }
  try {
    await storeSongAudio(id, local);
    await get().reload();
  } catch (error) {
    get().notify(`「${song.title}」上云失败：${errorMessage(error)}`, silent ? "warn" : "err");
    return;
  }
  api.profile().then(
    (profile) => set({ profile }),
    () => undefined,
  );
  if (deferSync) return;
  const pushed = await pushAndRecord(access);
  if (silent) return;
  if (pushed?.conflicts) {
    get().notify(`「${song.title}」已上传云空间，但${conflictText(pushed.conflicts)}`, "warn");
  } else if (pushed) {
    get().notify(`「${song.title}」已上传云空间，手机端已可播放`, "ok");
  } else {
    get().notify(`「${song.title}」已上传云空间（同步稍后自动重试）`, "warn");
  }
}
