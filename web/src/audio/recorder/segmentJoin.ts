// The native side's segment files become takes: each segment's samples (past its own
// 44-byte header) follow one new header. The files are sliced as Blobs, never copied.
import { wavHeader } from "../wav";
import { groupBySize } from "./takeLimits";
import type { TakeResult } from "./types";

export const SEGMENT_HEADER_BYTES = 44;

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

export function joinSegments(
  result: RecStopResult,
  segments: Blob[],
  limit?: number,
): TakeResult[] {
  const channels = result.channels === 1 ? 1 : 2;
  const bitDepth = result.bit_depth === 16 ? 16 : 24;
  const groups = groupBySize(
    result.files.map((f) => f.bytes),
    limit,
  );
  return groups.map((group) => {
    const bytes = group.reduce((sum, i) => sum + result.files[i].bytes, 0);
    const duration =
      groups.length === 1
        ? result.duration_sec
        : group.reduce((sum, i) => sum + result.files[i].duration_sec, 0);
    const header = wavHeader(result.sample_rate, channels, bitDepth, bytes);
    const samples = group.map((i) => segments[i].slice(SEGMENT_HEADER_BYTES));
    return {
      blob: new Blob([header as BlobPart, ...samples], { type: "audio/wav" }),
      duration,
      sampleRate: result.sample_rate,
      channels,
      bitDepth,
    };
  });
}
