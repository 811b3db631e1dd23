// Where results go in the desktop program: a folder chosen once per batch, or a save dialog
// per file. Outside it nothing is written here and the caller downloads instead.
import { engineErrorText } from "../../lib/engineErrorText";
import { nativeInvoke } from "../../native/bridge";
import { joinFolderPath, numberedName } from "./convertNames";

/** How many numbered names are tried before a crowded folder is reported. */
export const MAX_NAME_NUMBER = 999;

export const OUTPUT_FOLDER_TITLE = "选择保存转换结果的文件夹";

export async function pickOutputFolder(): Promise<string | null> {
  const invoke = nativeInvoke();
  if (!invoke) return null;
  try {
    return await invoke<string | null>("pick_folder", { title: OUTPUT_FOLDER_TITLE });
  } catch {
    return null;
  }
}

// The first free name of "name", "name (2)", ...: the native side creates the file only when
// nothing stands at the path yet, so neither an earlier result nor an older file is replaced.
async function writeUnderFreeName(folder: string, name: string, data: Uint8Array): Promise<string> {
  const invoke = nativeInvoke()!;
  for (let number = 1; number <= MAX_NAME_NUMBER; number++) {
    const path = joinFolderPath(folder, numberedName(name, number));
    const created = await invoke<boolean | null>("write_file_at", { path, data, createNew: true });
    if (created !== false) return path;
  }
  throw new Error("同名文件过多，请换一个文件夹");
}

async function writeThroughDialog(name: string, data: Uint8Array): Promise<string | null> {
  const invoke = nativeInvoke()!;
  const dot = name.lastIndexOf(".");
  const ext = dot >= 0 ? name.slice(dot + 1).toLowerCase() : "";
  const path = await invoke<string | null>("pick_save_path", {
    defaultName: name,
    filterName: ext ? "文件类型" : null,
    filterExts: ext ? [ext] : null,
  });
  if (path === null || path === "") return null;
  await invoke("write_file_at", { path, data });
  return path;
}

export function notifySaveFailed(notify: (text: string, kind: "err") => void, reason: unknown) {
  notify("保存失败：" + engineErrorText(reason) + "，可点「下载」重试", "err");
}

/** The path written, or null when nothing was (no desktop program, cancelled, or failed). */
export async function saveOutput(
  blob: Blob,
  name: string,
  folder: string | null,
  notify: (text: string, kind: "err") => void,
): Promise<string | null> {
  if (!nativeInvoke()) return null;
  try {
    const data = new Uint8Array(await blob.arrayBuffer());
    return folder
      ? await writeUnderFreeName(folder, name, data)
      : await writeThroughDialog(name, data);
  } catch (error) {
    notifySaveFailed(notify, error);
    return null;
  }
}
