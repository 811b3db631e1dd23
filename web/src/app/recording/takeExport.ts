// Exporting a take as one WAV file. A take made in the page is saved from its Blob; one the
// program keeps in segment files is joined by the program straight into the chosen file, so
// hours of audio never pass through the page.
import type { Recording } from "../../data/records";
import { saveBlobOutcome, savedNotice } from "../../lib/fileSave";
import { nativeInvoke } from "../../native/bridge";

type Notify = (text: string, kind: "ok" | "warn" | "err") => void;
type ExportedTake = Pick<
  Recording,
  "name" | "blob" | "files" | "sample_rate" | "channels" | "bit_depth"
>;

async function exportFiles(take: ExportedTake, files: NonNullable<Recording["files"]>) {
  const invoke = nativeInvoke();
  if (!invoke) throw "桌面内核不可用";
  const path = await invoke<string | null>("pick_save_path", {
    defaultName: `${take.name}.wav`,
    filterName: "文件类型",
    filterExts: ["wav"],
  });
  if (path === null || path === "") return false;
  await invoke("export_recording", {
    path,
    files,
    sample_rate: take.sample_rate,
    channels: take.channels,
    bit_depth: take.bit_depth,
  });
  return true;
}

/** Saves the take as "<name>.wav"; a native save is confirmed, a fallback download named. */
export async function exportTake(take: ExportedTake, notify: Notify): Promise<void> {
  if (take.files) {
    if (await exportFiles(take, take.files)) notify("录音已保存", "ok");
    return;
  }
  if (!take.blob) return;
  const name = `${take.name}.wav`;
  const outcome = await saveBlobOutcome(name, take.blob, ["wav"]);
  // A plain browser download needs no word; one that replaced a refused save says where it went.
  if (outcome.answer === "canceled" || (outcome.answer === "downloaded" && !outcome.failure))
    return;
  const notice = savedNotice(outcome, name, "录音已保存");
  notify(notice.text, notice.kind);
}
