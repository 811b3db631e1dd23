// Geometry of the player's progress bar: fractions, percentages and the segment marker.
import type { Song } from "../../data/records";

export const PLAYER_PEAK_BARS = 100;

/** Where a pointer stands on the bar, from 0 at its left edge to 1 at its right. */
export function pointerFraction(clientX: number, left: number, width: number): number {
  if (!(width > 0)) return 0;
  return Math.min(1, Math.max(0, (clientX - left) / width));
}

/** Progress in percent: the drag position while dragging, else the play position. */
export function progressPercent(positionMs: number, totalMs: number, dragFraction: number | null) {
  if (dragFraction !== null) return dragFraction * 100;
  if (!totalMs) return 0;
  return Math.min(100, (positionMs / totalMs) * 100);
}

/** Whether waveform bar `index` of `count` lies behind the progress. */
export function barPlayed(index: number, count: number, progress: number): boolean {
  return ((index + 0.5) / count) * 100 <= progress;
}

/**
 * The progress the waveform is drawn at: with `count` bars the start of the last bar played, so
 * the drawing changes only when a bar turns played; without bars the progress itself.
 */
export function drawnProgress(count: number, progress: number): number {
  if (count === 0) return progress;
  const played = Math.floor((progress / 100) * count + 0.5);
  return played === 0 ? 0 : ((played - 0.5) / count) * 100;
}

export interface SegmentMarker {
  leftPercent: number;
  widthPercent: number;
}

/** The segment's place on the bar, in percent of the whole song; none without a segment end. */
export function segmentMarker(
  song: Pick<Song, "segment_start_ms" | "segment_end_ms" | "duration_ms"> | null,
): SegmentMarker | null {
  if (!song || song.segment_end_ms === null || song.segment_end_ms === undefined) return null;
  const start = song.segment_start_ms || 0;
  const duration = song.duration_ms || 1;
  return {
    leftPercent: (start / duration) * 100,
    widthPercent: ((song.segment_end_ms - start) / duration) * 100,
  };
}

/** The two lines beside the cover: title and artist, or the idle texts, plus the lock. */
export function songInfoLines(
  song: Pick<Song, "title" | "artist"> | null,
  locked: boolean,
): { title: string; sub: string } {
  const sub = song ? song.artist || "—" : "从歌单中选择一首开始";
  return { title: song ? song.title : "未在播放", sub: sub + (locked ? " · 歌单已锁定" : "") };
}
