// Keeps the last page errors in the local database for the settings view to upload.
import { getMeta, setMeta } from "../../data/localdb";
import type { Setting } from "../../data/records";

export const CRASH_LOG_KEY = "crash_log";
export const CRASH_LOG_LIMIT = 10;
export const CRASH_TEXT_LIMIT = 300;

export interface CrashEntry {
  t: number;
  m: string;
}

export function crashText(event: ErrorEvent | PromiseRejectionEvent): string {
  if ("reason" in event) return `未处理的 Promise 拒绝: ${String(event.reason)}`;
  return event.message;
}

/** Puts one error first in the log, unless the user turned crash reports off. */
export async function recordCrash(
  text: string,
  setting: Pick<Setting, "crash_report"> | null,
  now = Date.now(),
): Promise<void> {
  if (setting?.crash_report === false) return;
  const stored = await getMeta<CrashEntry[]>(CRASH_LOG_KEY, []);
  const previous = Array.isArray(stored) ? stored : [];
  const entry = { t: now, m: text.slice(0, CRASH_TEXT_LIMIT) };
  await setMeta(CRASH_LOG_KEY, [entry, ...previous].slice(0, CRASH_LOG_LIMIT));
}
