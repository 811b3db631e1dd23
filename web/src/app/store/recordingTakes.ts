// The local-only table of recorded takes. Takes never reach the cloud, so these writes queue
// no operation.
import { localdb, uid } from "../../data/localdb";
import { nativeInvoke } from "../../native/bridge";
import type { Recording } from "../../data/records";
import type { TakeResult } from "../../audio/recorder/types";

const pad2 = (n: number) => String(n).padStart(2, "0");

/** "录音-" + month, day, "-", hour and minute of the local time. */
export function takeName(at: Date): string {
  return `录音-${pad2(at.getMonth() + 1)}${pad2(at.getDate())}-${pad2(at.getHours())}${pad2(at.getMinutes())}`;
}

export function newRecording(take: TakeResult, now: Date = new Date()): Recording {
  return {
    id: uid(),
    name: takeName(now),
    ...(take.blob ? { blob: take.blob } : {}),
    ...(take.files ? { files: take.files } : {}),
    size: take.size,
    duration: take.duration,
    sample_rate: take.sampleRate,
    bit_depth: take.bitDepth,
    channels: take.channels,
    event_id: null,
    created_at: now.getTime(),
    ...(take.droppedSec ? { dropped_sec: take.droppedSec } : {}),
  };
}

/** Every take, newest first; equal times keep the table's order. */
export async function listRecordings(): Promise<Recording[]> {
  const rows = await localdb.recordings.toArray();
  return rows.sort((a, b) => b.created_at - a.created_at);
}

export async function putRecording(row: Recording): Promise<void> {
  await localdb.recordings.put(row);
}

// The row goes first: a file left behind by a failed delete costs space, while a row whose
// files are gone would be a take that cannot play.
async function deleteTakeFiles(rows: Recording[]): Promise<void> {
  const paths = rows.flatMap((row) => row.files?.map((f) => f.path) ?? []);
  if (paths.length === 0) return;
  const invoke = nativeInvoke();
  if (!invoke) throw "桌面内核不可用";
  await invoke("delete_take_files", { paths });
}

/** Deletes the take and its audio, wherever that lives. */
export async function deleteRecording(take: Recording): Promise<void> {
  await localdb.recordings.delete(take.id);
  await deleteTakeFiles([take]);
}

/** Empties the table and deletes the audio of every take in it. */
export async function clearRecordings(): Promise<void> {
  const rows = await localdb.recordings.toArray();
  await localdb.recordings.clear();
  await deleteTakeFiles(rows);
}
