// What the synchronisation button says for the store's sync state.
import type { SyncStatus } from "../store/appState";

export interface SyncBadgeState {
  pendingOps: number;
  lastSyncAt: number | null;
  syncStatus: SyncStatus | "error";
}

export function formatClock(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

export function syncBadgeView(s: SyncBadgeState) {
  const syncing = s.syncStatus === "syncing";
  const failed = s.syncStatus === "offline" || s.syncStatus === "error";
  const pending = s.pendingOps > 0;
  const n = s.pendingOps;
  let text: string;
  if (syncing) text = "同步中…";
  else if (pending) text = `${n} 条改动未备份`;
  else if (failed) text = "同步失败，点击重试";
  else if (s.lastSyncAt) text = `上次同步 ${formatClock(s.lastSyncAt)}`;
  else text = "尚未备份";
  let title: string;
  if (syncing) title = "正在与云端同步…";
  else if (pending) title = `${n} 条本地改动还没备份到云端，点击立即备份`;
  else title = "点击立即与云端同步";
  return {
    text,
    title,
    syncing,
    alert: pending || (failed && !syncing),
    count: pending && !syncing ? (n > 99 ? "99+" : String(n)) : null,
  };
}
