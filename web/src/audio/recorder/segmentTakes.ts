// The native side's segment files become takes that stay where they were written: a take is
// the list of its segments (each a 44-byte header, then samples), so nothing is copied at
// stop. Takes are cut at segment boundaries before one WAV header could not describe them.
import { groupBySize, WAV_HEADER_BYTES } from "./takeLimits";
import type { TakeResult } from "./types";

export interface SegmentInfo {
  path: string;
  duration_sec: number;
  bytes: number;
}

export interface RecStopResult {
  files: SegmentInfo[];
  duration_sec: number;
  sample_rate: number;
  channels: number;
  bit_depth: number;
}

export function segmentTakes(result: RecStopResult, limit?: number): TakeResult[] {
  const channels = result.channels === 1 ? 1 : 2;
  const bitDepth = result.bit_depth === 16 ? 16 : 24;
  const groups = groupBySize(
    result.files.map((f) => f.bytes),
    limit,
  );
  return groups.map((group) => {
    const files = group.map((i) => ({ path: result.files[i].path, bytes: result.files[i].bytes }));
    const bytes = files.reduce((sum, f) => sum + f.bytes, 0);
    const duration =
      groups.length === 1
        ? result.duration_sec
        : group.reduce((sum, i) => sum + result.files[i].duration_sec, 0);
    return {
      files,
      size: WAV_HEADER_BYTES + bytes,
      duration,
      sampleRate: result.sample_rate,
      channels,
      bitDepth,
    };
  });
}
