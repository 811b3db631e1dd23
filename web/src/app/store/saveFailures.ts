// A write of the local database that fails (its quota reached, the disk full) is told in a
// notice naming what was not saved: the change would otherwise vanish without a word.
import { engineErrorText } from "../../lib/engineErrorText";
import { nativeInvoke } from "../../native/bridge";
import type { RecordActions } from "./recordActions";

type Notify = (text: string, kind: "err") => void;

// What each action saves, as the notice names it.
const WHAT_FAILED: { [K in keyof RecordActions]?: (...args: never[]) => string } = {
  createPlaylist: (name: string) => `歌单「${name}」未能创建`,
  renamePlaylist: (_id: string, name: string) => `歌单改名为「${name}」未能保存`,
  deletePlaylist: () => "歌单未能删除",
  updatePlaylist: () => "歌单的修改未能保存",
  toggleCardMode: () => "卡片模式未能保存",
  updateSong: () => "音乐的修改未能保存",
  deleteSong: () => "音乐未能删除",
  moveSong: () => "音乐的新顺序未能保存",
  reorderSongs: () => "音乐的新顺序未能保存",
  createEvent: () => "新档期未能保存",
  updateEvent: () => "档期的修改未能保存",
  deleteEvent: () => "档期未能删除",
  createClient: () => "新客户资料未能保存",
  updateClient: () => "客户资料的修改未能保存",
  deleteClient: () => "客户资料未能删除",
  createScript: () => "新台词未能保存",
  updateScript: () => "台词的修改未能保存",
  deleteScript: () => "台词未能删除",
  createRundown: (name: string) => `流程单「${name}」未能创建`,
  applyRundownTemplate: (name: string) => `流程单「${name}」未能创建`,
  deleteRundown: () => "流程单未能删除",
  addRundownItem: (_id: string, title: string) => `流程项「${title}」未能保存`,
  updateRundownItem: () => "流程项的修改未能保存",
  moveRundownItem: () => "流程项的新顺序未能保存",
  deleteRundownItem: () => "流程项未能删除",
  updateSetting: () => "设置未能保存",
};

const STORAGE_FULL = /quota|no space|disk.*full|enospc|storage.*full/i;
// Below this the disk counts as full: the database needs room for its journal, not only the row.
const FULL_DISK_BYTES = 16 << 20;
const FULL_TEXT = "本机存储空间已满，请清理磁盘后重试";

// The engine often says only that the transaction was aborted: the disk or the quota tells.
async function storageFull(): Promise<boolean> {
  const invoke = nativeInvoke();
  if (invoke) {
    const free = await invoke<number>("recordings_free_space").catch(() => null);
    if (typeof free === "number") return free < FULL_DISK_BYTES;
  }
  const estimate = await navigator.storage?.estimate?.().catch(() => undefined);
  return Boolean(estimate?.quota && (estimate.usage ?? 0) >= estimate.quota * 0.98);
}

/** Why a database write failed, in the host's words. */
export async function saveFailureReason(error: unknown): Promise<string> {
  const name = error instanceof Error ? error.name : "";
  // The engine's own words tell a full disk; the host's sentence of them may not say it.
  const raw = error instanceof Error ? error.message : String(error);
  const text = engineErrorText(error);
  if ([name, raw, text].some((said) => STORAGE_FULL.test(said))) return FULL_TEXT;
  if (await storageFull()) return `${FULL_TEXT}（${text}）`;
  return `本机数据库写入失败（${text}）`;
}

/**
 * The actions, each telling of a failed write before it rejects as before; what is already
 * stored stays, since every action writes in one transaction.
 */
export function withSaveNotices(actions: RecordActions, notify: Notify): RecordActions {
  const guarded = { ...actions } as Record<string, unknown>;
  for (const [key, what] of Object.entries(WHAT_FAILED)) {
    const action = (actions as unknown as Record<string, (...args: unknown[]) => unknown>)[key];
    guarded[key] = async (...args: unknown[]) => {
      try {
        return await action(...args);
      } catch (error) {
        const reason = await saveFailureReason(error);
        notify(`${(what as (...a: unknown[]) => string)(...args)}：${reason}`, "err");
        throw error;
      }
    };
  }
  return guarded as unknown as RecordActions;
}
