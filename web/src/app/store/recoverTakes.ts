// Segment files that no take lists (the program was killed, crashed or lost power before the
// take was saved, or its row could not be written) become takes again at start-up, so a
// host never loses a recording to a crash.
import { formatTime } from "../../audio/timeText";
import { groupBySize, WAV_HEADER_BYTES } from "../../audio/recorder/takeLimits";
import { uid } from "../../data/localdb";
import type { Recording } from "../../data/records";
import { nativeInvoke } from "../../native/bridge";
import { listRecordings, putRecording, takeName } from "./recordingTakes";

/** A segment file as the program found it, its header already rewritten from its size. */
export interface FoundSegment {
  path: string;
  bytes: number;
  created_ms: number;
  index: number;
  sample_rate: number;
  channels: number;
  bit_depth: number;
}

const sameFormat = (a: FoundSegment, b: FoundSegment) =>
  a.sample_rate === b.sample_rate && a.channels === b.channels && a.bit_depth === b.bit_depth;

/**
 * The takes the unlisted segments make, in the order the program found them (by time, then
 * index). A recording's indexes rise from 0, so a next one starts where an index does not
 * rise, or where the format changes; takes past one WAV header's reach are cut as at stop.
 */
export function recoveredTakes(found: FoundSegment[], rows: Recording[]): Recording[] {
  const listed = new Set(rows.flatMap((row) => row.files?.map((f) => f.path) ?? []));
  const sessions: FoundSegment[][] = [];
  for (const segment of found.filter((f) => !listed.has(f.path))) {
    const current = sessions.at(-1);
    const last = current?.at(-1);
    if (current && last && segment.index > last.index && sameFormat(segment, last))
      current.push(segment);
    else sessions.push([segment]);
  }
  return sessions.flatMap((session) =>
    groupBySize(session.map((s) => s.bytes)).map((group) => {
      const parts = group.map((i) => session[i]);
      const first = parts[0];
      const bytes = parts.reduce((sum, p) => sum + p.bytes, 0);
      const frameBytes = first.channels * (first.bit_depth === 16 ? 2 : 3);
      return {
        id: uid(),
        name: takeName(new Date(first.created_ms)),
        files: parts.map((p) => ({ path: p.path, bytes: p.bytes })),
        size: WAV_HEADER_BYTES + bytes,
        duration: bytes / frameBytes / Math.max(first.sample_rate, 1),
        sample_rate: first.sample_rate,
        bit_depth: first.bit_depth === 16 ? 16 : 24,
        channels: first.channels === 1 ? 1 : 2,
        event_id: null,
        created_at: first.created_ms,
        recovered: true,
      } satisfies Recording;
    }),
  );
}

/** The notice that names the takes brought back, once: next time they are listed. */
export function recoveredNotice(takes: Recording[]): string {
  const names = takes.map((t) => `「${t.name}」（${formatTime(t.duration, false)}）`).join("、");
  return `已找回 ${takes.length} 段上次未正常保存的录音：${names}，可在「控台录音」中播放和导出`;
}

/** Lists the unlisted segment files as takes; the takes written, none outside the program. */
export async function recoverUnlistedTakes(): Promise<Recording[]> {
  const invoke = nativeInvoke();
  if (!invoke) return [];
  const found = await invoke<FoundSegment[]>("recover_takes");
  const takes = recoveredTakes(found, await listRecordings());
  for (const take of takes) await putRecording(take);
  return takes;
}
