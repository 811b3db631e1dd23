// What the playback engine reads of a song record.

export interface EngineSong {
  id: string;
  duration_ms?: number | null;
  segment_start_ms?: number | null;
  segment_end_ms?: number | null;
  format?: string | null;
  local_path?: string | null;
  cloud_key?: string | null;
}

/** The type hint passed with every decode of a song. */
export function songFormatHint(song: EngineSong): string {
  return song.format || song.local_path || song.cloud_key || "";
}

/** Length of the song's segment in milliseconds; an unset or empty end runs to the song's end. */
export function effectiveDurationMs(song: EngineSong): number {
  const start = song.segment_start_ms || 0;
  const segmentEnd = song.segment_end_ms;
  const end = segmentEnd && segmentEnd > start ? segmentEnd : song.duration_ms || 0;
  return Math.max(0, end - start);
}
