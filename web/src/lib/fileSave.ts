// Saving a file from the page: the native save dialog and a guarded write inside the desktop
// program, else (or when a native step fails) a browser download.
import { nativeInvoke } from "../native/bridge";
import { startBrowserDownload } from "./browserDownload";

export type SaveResult = "saved" | "canceled" | "downloaded";

export { nativeInvoke };

export async function saveBlob(
  defaultName: string,
  blob: Blob,
  exts?: string[],
): Promise<SaveResult> {
  const invoke = nativeInvoke();
  if (invoke) {
    try {
      const filtered = exts !== undefined && exts.length > 0;
      const path = await invoke<string | null>("pick_save_path", {
        defaultName,
        filterName: filtered ? "文件类型" : null,
        filterExts: filtered ? exts : null,
      });
      if (path === null || path === "") return "canceled";
      // Read only now that a place was chosen; the bridge sends the bytes as the raw body.
      // (A Blob handed to the web view's fetch as a body to the command scheme crashes it.)
      const data = new Uint8Array(await blob.arrayBuffer());
      await invoke("write_file_at", { path, data });
      return "saved";
    } catch (error) {
      console.warn("pick_save_path/write_file_at 失败，回退浏览器下载", error);
    }
  }
  startBrowserDownload(blob, defaultName);
  return "downloaded";
}

export function saveText(defaultName: string, text: string, exts?: string[]): Promise<SaveResult> {
  return saveBlob(defaultName, new Blob([text], { type: "text/plain;charset=utf-8" }), exts);
}
