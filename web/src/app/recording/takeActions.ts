// What the list's buttons do to a take: each change is written and the list re-read; a
// failed write is reported.
import type { Recording } from "../../data/records";
import { openConfirm, openPrompt } from "../dialogs/dialogStore";
import { deleteRecording, putRecording } from "../store/recordingTakes";
import { engineErrorText } from "../../lib/engineErrorText";
import { exportTake } from "./takeExport";

type Notify = (text: string, kind: "ok" | "warn" | "err") => void;

async function write(
  change: () => Promise<void>,
  reload: () => void,
  notify: Notify,
): Promise<boolean> {
  let ok = true;
  try {
    await change();
  } catch (error) {
    ok = false;
    notify(`录音操作失败：${engineErrorText(error)}`, "err");
  }
  reload();
  return ok;
}

export function linkTake(
  take: Recording,
  eventId: string | null,
  reload: () => void,
  notify: Notify,
) {
  return write(() => putRecording({ ...take, event_id: eventId }), reload, notify);
}

export async function renameTake(take: Recording, reload: () => void, notify: Notify) {
  const answer = await openPrompt({ title: "重命名录音", label: "录音名称", initial: take.name });
  const name = answer?.trim();
  if (!name || name === take.name) return;
  await write(() => putRecording({ ...take, name }), reload, notify);
}

export async function downloadTake(take: Recording, notify: Notify) {
  try {
    await exportTake(take, notify);
  } catch (error) {
    notify(`导出录音失败：${engineErrorText(error)}`, "err");
  }
}

export async function removeTake(take: Recording, reload: () => void, notify: Notify) {
  const sure = await openConfirm({
    title: "删除录音",
    message: `确认删除录音「${take.name}」？删除后不可恢复。`,
    confirmText: "删除",
    danger: true,
  });
  if (!sure) return;
  if (await write(() => deleteRecording(take), reload, notify)) notify("已删除", "ok");
}
