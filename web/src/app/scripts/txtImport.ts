// Text files as scripts: the first non-blank line is the title, the other non-blank lines the body.
import { PUSH_OP_LIMIT_BYTES } from "../../data/pushBatches";
import { cutUnits } from "../../lib/textCut";
import type { ToastKind } from "../store/appState";
import { localOnlyText } from "../store/notices";

const TITLE_UNITS = 60;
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

/** Imports the files one after another; an unreadable file ends the import there. */
export async function ScriptTxtImport(files: File[], deps: ImportDeps): Promise<void> {
  let made = 0;
  // Said before the files are read: the cloud takes no record this large, so such a script
  // stays on this device.
  const tooLarge = files.filter((file) => file.size > PUSH_OP_LIMIT_BYTES);
  if (tooLarge.length > 0) {
    const named = tooLarge.map((file) => ({ label: file.name, bytes: file.size }));
    deps.notify(localOnlyText(named), "warn");
  }
  const localOnly: { label: string; bytes: number }[] = [];
  for (const file of files) {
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
    if (file.size > PUSH_OP_LIMIT_BYTES) localOnly.push({ label: script.title, bytes: file.size });
  }
  if (localOnly.length > 0) {
    deps.notify(`已导入 ${made} 篇台词；${localOnlyText(localOnly)}`, "warn");
  } else if (made > 0) deps.notify(`已导入 ${made} 篇台词`, "ok");
  else deps.notify("没有可导入的内容", "warn");
}
