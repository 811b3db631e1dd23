// Texts of the cloud, storage and device rows: sizes, record counts and times.
import { clockText, dateTimeText, twoDigits } from "../../lib/dateTimeText";

export const ENTITY_LABELS: Record<string, string> = {
  playlist: "歌单",
  song: "音乐",
  event: "档期",
  script: "台词",
  rundown: "流程单",
  rundown_item: "流程环节",
  rundownItem: "流程环节",
  rundown_items: "流程环节",
  client: "客户",
  category: "分类",
  setting: "设置",
  settings: "设置",
  file: "云端文件",
};

/** MiB with one decimal from 1 MiB on, else whole KiB but at least 1. */
export function formatSize(bytes: unknown): string {
  const n = typeof bytes === "number" && Number.isFinite(bytes) ? bytes : 0;
  if (n >= 1048576) return (n / 1048576).toFixed(1) + " MB";
  return Math.max(1, Math.round(n / 1024)) + " KB";
}

function isCounts(counts: unknown): counts is Record<string, unknown> {
  return Boolean(counts) && typeof counts === "object" && !Array.isArray(counts);
}

/** The display name of a kind of record, or the key itself for a kind without one. */
export function entityLabel(key: string): string {
  return Object.prototype.hasOwnProperty.call(ENTITY_LABELS, key) ? ENTITY_LABELS[key] : key;
}

/** "歌单 2 · 音乐 30" of the entries above 0, in the object's order. */
export function countsSummary(counts: unknown): string {
  if (!isCounts(counts)) return "";
  return Object.entries(counts)
    .filter(([, n]) => typeof n === "number" && n > 0)
    .map(([key, n]) => entityLabel(key) + " " + n)
    .join(" · ");
}

/** The sum of the counts, or -1 when there are none to sum. */
export function countsTotal(counts: unknown): number {
  if (!isCounts(counts)) return -1;
  return Object.values(counts).reduce<number>(
    (sum, n) => sum + (typeof n === "number" && Number.isFinite(n) ? n : 0),
    0,
  );
}

const two = twoDigits;
const clock = clockText;

/** "今天 HH:MM" on today's local date, else "M月D日 HH:MM". */
export function syncTimeText(ms: number, now = new Date()): string {
  const d = new Date(ms);
  const today = d.toDateString() === now.toDateString();
  return (today ? "今天" : `${d.getMonth() + 1}月${d.getDate()}日`) + " " + clock(d);
}

export { dateTimeText };

/** The downloaded snapshot's name, with the local date. */
export function snapshotFileName(now = new Date()): string {
  return `Lumaro-数据快照-${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}.json`;
}

/** The last-active time of a device as the zh-CN locale writes it. */
export function deviceTimeText(ms: number): string {
  return new Date(ms).toLocaleString("zh-CN", {
    month: "numeric",
    day: "numeric",
    hour: "2-digit",
    minute: "2-digit",
  });
}

/** Only web addresses may be offered as a download link. */
export function isWebAddress(url: unknown): url is string {
  if (typeof url !== "string") return false;
  try {
    const protocol = new URL(url).protocol;
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}
