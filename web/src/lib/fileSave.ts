// Saving a file from the page: the native save dialog and a guarded write inside the desktop
// program, else (or when a native step fails) a browser download.
import { nativeInvoke } from "../native/bridge";
import { startBrowserDownload } from "./browserDownload";
import { errorMessage } from "./errorMessage";
import { cleanFileName } from "./fileName";

export type SaveResult = "saved" | "canceled" | "downloaded";

export interface SaveOutcome {
  answer: SaveResult;
  /** Why the native save failed, when the bytes went to a download instead. */
  failure: string | null;
}

export { nativeInvoke };

export async function saveBlobOutcome(
  defaultName: string,
  blob: Blob,
  exts?: string[],
): Promise<SaveOutcome> {
  const invoke = nativeInvoke();
  let failure: string | null = null;
  if (invoke) {
    try {
      const filtered = exts !== undefined && exts.length > 0;
      // A name from user text must not move the dialog to another folder.
      const path = await invoke<string | null>("pick_save_path", {
        defaultName: cleanFileName(defaultName),
        filterName: filtered ? "文件类型" : null,
        filterExts: filtered ? exts : null,
      });
      if (path === null || path === "") return { answer: "canceled", failure: null };
      // Read only now that a place was chosen; the bridge sends the bytes as the raw body.
      // (A Blob handed to the web view's fetch as a body to the command scheme crashes it.)
      const data = new Uint8Array(await blob.arrayBuffer());
      await invoke("write_file_at", { path, data });
      return { answer: "saved", failure: null };
    } catch (error) {
      console.warn("pick_save_path/write_file_at 失败，回退浏览器下载", error);
      failure = errorMessage(error);
    }
  }
  startBrowserDownload(blob, defaultName);
  return { answer: "downloaded", failure };
}

export async function saveBlob(
  defaultName: string,
  blob: Blob,
  exts?: string[],
): Promise<SaveResult> {
  return (await saveBlobOutcome(defaultName, blob, exts)).answer;
}

function textBlob(text: string): Blob {
  return new Blob([text], { type: "text/plain;charset=utf-8" });
}

export function saveTextOutcome(
  defaultName: string,
  text: string,
  exts?: string[],
): Promise<SaveOutcome> {
  return saveBlobOutcome(defaultName, textBlob(text), exts);
}

export function saveText(defaultName: string, text: string, exts?: string[]): Promise<SaveResult> {
  return saveBlob(defaultName, textBlob(text), exts);
}

/**
 * The notice after a save that was not cancelled: `done` when the file went where the user
 * chose (or to a plain download), else where it went instead and why.
 */
export function savedNotice(
  outcome: SaveOutcome,
  name: string,
  done: string,
): { text: string; kind: "ok" | "warn" } {
  if (outcome.failure === null) return { text: done, kind: "ok" };
  return {
    text: `未能保存到所选位置（${outcome.failure}），已改为下载到「下载」文件夹：${cleanFileName(name)}`,
    kind: "warn",
  };
}
