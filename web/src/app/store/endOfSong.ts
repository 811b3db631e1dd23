// What follows when a song ends by itself: the song's play mode first, then the playlist's loop
// mode as it was when the song started.
import type { LoopMode, Song } from "../../data/records";

export type AfterEnd = { kind: "stop" } | { kind: "play"; song: Song };

export interface EndContext {
  ended: Song;
  /** The song's record in the store now, when it is still there. */
  currentRecord: Song | undefined;
  loopModeAtStart: LoopMode | undefined;
  /** The playlist's songs now, without deleted ones, in play order. */
  list: Song[];
}

const STOP: AfterEnd = { kind: "stop" };

export function afterEnd({ ended, currentRecord, loopModeAtStart, list }: EndContext): AfterEnd {
  const mode = currentRecord?.play_mode ?? ended.play_mode;
  if (mode === "stop_after") return STOP;
  if (mode === "loop" || loopModeAtStart === "single_loop") return { kind: "play", song: ended };
  const k = list.findIndex((s) => s.id === ended.id);
  if (k >= 0 && k < list.length - 1) return { kind: "play", song: list[k + 1] };
  if (loopModeAtStart === "list_loop" && list.length) return { kind: "play", song: list[0] };
  return STOP;
}
