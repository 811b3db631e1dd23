import { describe, expect, it } from "vitest";
import { segmentTakes, type RecStopResult } from "./segmentTakes";
import { groupBySize } from "./takeLimits";

const result = (sizes: number[]): RecStopResult => ({
  files: sizes.map((bytes, i) => ({ path: `/r/rec-1-${i}.wav`, duration_sec: i + 1, bytes })),
  duration_sec: 9.5,
  sample_rate: 8000,
  channels: 1,
  bit_depth: 16,
});

describe("segmentTakes", () => {
  it("makes one take of three segments that stay on disk, sized as one WAV file", () => {
    expect(segmentTakes(result([2, 4, 2]))).toEqual([
      {
        files: [
          { path: "/r/rec-1-0.wav", bytes: 2 },
          { path: "/r/rec-1-1.wav", bytes: 4 },
          { path: "/r/rec-1-2.wav", bytes: 2 },
        ],
        size: 44 + 8,
        duration: 9.5,
        sampleRate: 8000,
        channels: 1,
        bitDepth: 16,
      },
    ]);
  });

  it("splits at segment boundaries past the header's limit", () => {
    const takes = segmentTakes(result([2, 2, 2]), 4);
    expect(takes.map((t) => [t.files?.map((f) => f.path), t.size, t.duration])).toEqual([
      [["/r/rec-1-0.wav", "/r/rec-1-1.wav"], 48, 1 + 2],
      [["/r/rec-1-2.wav"], 46, 3],
    ]);
  });

  it("keeps at most 4,294,967,259 sample bytes in one take: a 5-hour take is two", () => {
    const half = 518_400_000; // 30 minutes at 48 kHz, 24 bit, stereo
    const takes = segmentTakes({ ...result(Array(10).fill(half)), sample_rate: 48000 });
    expect(takes.map((t) => t.files?.length)).toEqual([8, 2]);
    expect(takes[0].size).toBe(44 + 8 * half);
  });
});

describe("groupBySize", () => {
  it.each([
    [[], 10, []],
    [[4, 4, 4], 10, [[0, 1], [2]]],
    [[10, 1], 10, [[0], [1]]],
    [[12], 10, [[0]]],
    [[5, 5], 10, [[0, 1]]],
  ])("%j with limit %d", (sizes, limit, groups) => {
    expect(groupBySize(sizes, limit)).toEqual(groups);
  });
});
