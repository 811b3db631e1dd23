// What the song settings dialog shows and saves.
import type { Song } from "../../data/records";

export type PlayMode = Song["play_mode"];

export const PLAY_MODE_CHOICES: { value: PlayMode; label: string }[] = [
  { value: "sequence", label: "顺序播放" },
  { value: "loop", label: "单曲循环" },
  { value: "stop_after", label: "播放后停止" },
];

/** "+2.5 dB", "0.0 dB", "-12.0 dB". */
export function gainText(db: number): string {
  return (db > 0 ? "+" : "") + db.toFixed(1) + " dB";
}

/** The patch of "保存设置": an empty title keeps the stored one; segment and script ride along. */
export function songSettingsPatch(stored: Song, draft: Song) {
  return {
    title: draft.title.trim() || stored.title,
    artist: draft.artist || null,
    album: draft.album || null,
    fade_in_ms: draft.fade_in_ms,
    fade_out_ms: draft.fade_out_ms,
    segment_start_ms: draft.segment_start_ms ?? null,
    segment_end_ms: draft.segment_end_ms ?? null,
    play_mode: draft.play_mode,
    gain_db: draft.gain_db,
    linked_script_id: draft.linked_script_id ?? null,
  };
}
