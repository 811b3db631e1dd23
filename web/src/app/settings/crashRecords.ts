// The crash records the frame keeps: counting, clearing and uploading them.
import { api } from "../../api/api";
import { KEY, readKey } from "../../api/storage";
import { getMeta, localdb } from "../../data/localdb";
import { CRASH_LOG_KEY, type CrashEntry } from "../shell/crashLog";
import { versionText } from "./installFlags";

async function crashLog(): Promise<CrashEntry[]> {
  const stored = await getMeta<unknown>(CRASH_LOG_KEY, []);
  return Array.isArray(stored) ? (stored as CrashEntry[]) : [];
}

export async function crashCount(): Promise<number> {
  return (await crashLog()).length;
}

export function clearCrashLog(): Promise<void> {
  return localdb.meta.delete(CRASH_LOG_KEY);
}

/** Sends the records as they are and deletes them once sent; gives how many went. */
export async function uploadCrashLog(): Promise<number> {
  const items = await crashLog();
  await api.crashReport({
    items,
    app_version: versionText(),
    platform: readKey(KEY.platform) || "web",
    ua: navigator.userAgent,
  });
  await clearCrashLog();
  return items.length;
}
