// The segment editor's arithmetic: bounds kept 10 ms apart, typed times, handle hits and the
// patch that saving writes.
import type { Song } from "../../data/records";

export const MIN_SEGMENT_GAP_MS = 10;
export const HANDLE_HIT_PX = 22;

export interface Bounds {
  start: number;
  end: number;
}

type SegmentSong = Pick<Song, "segment_start_ms" | "segment_end_ms" | "duration_ms">;

/** Start and end as the editor opens, before any audio is decoded. */
export function initialBounds(song: SegmentSong): Bounds {
  return { start: song.segment_start_ms || 0, end: song.segment_end_ms || song.duration_ms || 0 };
}

/** Start and end once the song's audio is known to be `lengthMs` long. */
export function loadedBounds(song: SegmentSong, lengthMs: number): Bounds {
  return {
    start: Math.min(song.segment_start_ms || 0, lengthMs),
    end: Math.min(song.segment_end_ms || lengthMs, lengthMs),
  };
}

/** What is shown and saved: the end within the song, the start at least 10 ms before it. */
export function effectiveBounds(start: number, end: number, total: number): Bounds {
  const effectiveEnd = Math.min(end, total);
  return {
    start: Math.max(0, Math.min(start, effectiveEnd - MIN_SEGMENT_GAP_MS)),
    end: effectiveEnd,
  };
}

export interface TimeFields {
  m: string;
  s: string;
  ms: string;
}

/** A time clamped into the song, split into two-digit minutes and seconds and three-digit ms. */
export function splitTime(value: number, total: number): TimeFields {
  const v = Math.round(Math.min(Math.max(0, value), Math.max(0, total)));
  return {
    m: String(Math.floor(v / 60000)).padStart(2, "0"),
    s: String(Math.floor((v % 60000) / 1000)).padStart(2, "0"),
    ms: String(v % 1000).padStart(3, "0"),
  };
}

function decimal(text: string): number {
  const value = parseInt(text, 10);
  return Number.isFinite(value) ? value : 0;
}

/** Milliseconds of three typed texts; empty or unreadable texts count as 0. */
export function typedMs(fields: TimeFields): number {
  return Math.max(0, (decimal(fields.m) * 60 + decimal(fields.s)) * 1000 + decimal(fields.ms));
}

/** The start moved to `ms`: it stops 10 ms before the shown end. */
export function startAt(ms: number, shown: Bounds): number {
  return Math.min(ms, shown.end - MIN_SEGMENT_GAP_MS);
}

/** The end moved to `ms`: it stops 10 ms after the shown start. */
export function endAt(ms: number, shown: Bounds): number {
  return Math.max(ms, shown.start + MIN_SEGMENT_GAP_MS);
}

export type Handle = "start" | "end";

/** The handle near `x` on a canvas `width` wide; the start wins when both are near. */
export function hitHandle(x: number, width: number, bounds: Bounds, total: number): Handle | null {
  if (!(total > 0)) return null;
  if (Math.abs(x - (bounds.start / total) * width) < HANDLE_HIT_PX) return "start";
  if (Math.abs(x - (bounds.end / total) * width) < HANDLE_HIT_PX) return "end";
  return null;
}

/** The song time under `x` on a canvas `width` wide. */
export function msAtX(x: number, width: number, total: number): number {
  if (!(width > 0)) return 0;
  return Math.round((Math.min(Math.max(0, x), width) / width) * total);
}

/** The saved segment: both null when it covers the whole song. */
export function segmentPatch(
  bounds: Bounds,
  total: number,
): { segment_start_ms: number | null; segment_end_ms: number | null } {
  if (total > 0 && bounds.start <= 0 && bounds.end >= total) {
    return { segment_start_ms: null, segment_end_ms: null };
  }
  return { segment_start_ms: bounds.start, segment_end_ms: bounds.end };
}
