// Text files as scripts: the first non-blank line is the title, the other non-blank lines the body.
import { RECORD_LIMIT_BYTES } from "../../data/pushBatches";
import { cutUnits } from "../../lib/textCut";
import type { ToastKind } from "../store/appState";
import { localOnlyText, megabytes } from "../store/notices";

const TITLE_UNITS = 60;
/** The largest file a script is made of: the editor stays usable and the database takes it. */
export const TXT_IMPORT_LIMIT_BYTES = 8 * 1024 * 1024;
const TXT_SUFFIX = /\.txt$/i;

export interface ImportedText {
  title: string;
  content: string;
}

/** The script a file's text makes, or null when it holds only blank lines. */
export function scriptFromText(fileName: string, text: string): ImportedText | null {
  const lines = text.split(/\r?\n/).filter((line) => line.trim() !== "");
  if (lines.length === 0) return null;
  const title =
    cutUnits(lines[0].replace(TXT_SUFFIX, ""), TITLE_UNITS) || fileName.replace(TXT_SUFFIX, "");
  return { title, content: lines.slice(1).join("\n") };
}

export interface ImportDeps {
  categoryId: string | null;
  createScript(fields: {
    title: string;
    content: string;
    category_id: string | null;
  }): Promise<string>;
  notify(text: string, kind: ToastKind): void;
}

/** Names the files refused before reading, and why. */
export function refusedText(files: readonly File[]): string {
  const names = files.map((file) => `「${file.name}」（${megabytes(file.size)}）`).join("、");
  return `${names}过大，无法导入：台词文件最大 ${TXT_IMPORT_LIMIT_BYTES / 1048576} MB`;
}

/**
 * Imports the files one after another; an unreadable file ends the import there. Files over
 * `TXT_IMPORT_LIMIT_BYTES` are refused before anything is read; a script over the cloud's
 * record limit is kept on this device and named.
 */
export async function ScriptTxtImport(files: File[], deps: ImportDeps): Promise<void> {
  let made = 0;
  const refused = files.filter((file) => file.size > TXT_IMPORT_LIMIT_BYTES);
  if (refused.length > 0) deps.notify(refusedText(refused), "warn");
  const localOnly: { label: string; bytes: number }[] = [];
  for (const file of files.filter((file) => file.size <= TXT_IMPORT_LIMIT_BYTES)) {
    let text: string;
    try {
      text = await file.text();
    } catch {
      return;
    }
    const script = scriptFromText(file.name, text);
    if (!script) continue;
    await deps.createScript({ ...script, category_id: deps.categoryId });
    made++;
    if (file.size > RECORD_LIMIT_BYTES) localOnly.push({ label: script.title, bytes: file.size });
  }
  // One notice at the end, since a newer one replaces the one shown.
  const parts = [
    ...(made > 0 ? [`已导入 ${made} 篇台词`] : []),
    ...(localOnly.length > 0 ? [localOnlyText(localOnly)] : []),
    ...(refused.length > 0 ? [refusedText(refused)] : []),
  ];
  if (parts.length === 0) deps.notify("没有可导入的内容", "warn");
  else deps.notify(parts.join("；"), made > 0 && parts.length === 1 ? "ok" : "warn");
}
