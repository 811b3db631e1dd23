import { describe, expect, it } from "vitest";
import { wavHeader } from "../wav";
import { joinSegments, type RecStopResult } from "./segmentJoin";
import { groupBySize } from "./takeLimits";

function segmentFile(samples: number[]): Blob {
  return new Blob([wavHeader(8000, 1, 16, samples.length) as BlobPart, new Uint8Array(samples)]);
}

async function bytesOf(blob: Blob) {
  return [...new Uint8Array(await blob.arrayBuffer())];
}

const result = (sizes: number[]): RecStopResult => ({
  files: sizes.map((bytes, i) => ({ path: `/r/rec-1-${i}.wav`, duration_sec: i + 1, bytes })),
  duration_sec: 9.5,
  sample_rate: 8000,
  channels: 1,
  bit_depth: 16,
});

describe("joinSegments", () => {
  it("puts three segments' samples under one header of their summed size", async () => {
    const segments = [segmentFile([1, 2]), segmentFile([3, 4, 5, 6]), segmentFile([7, 8])];
    const [take, ...more] = joinSegments(result([2, 4, 2]), segments);
    expect(more).toEqual([]);
    expect(take.blob.type).toBe("audio/wav");
    expect(take).toMatchObject({ duration: 9.5, sampleRate: 8000, channels: 1, bitDepth: 16 });
    const all = await bytesOf(take.blob);
    expect(all.slice(0, 44)).toEqual([...new Uint8Array(wavHeader(8000, 1, 16, 8))]);
    expect(all.slice(44)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it("splits at segment boundaries past the header's limit, each take with its own header", async () => {
    const segments = [segmentFile([1, 2]), segmentFile([3, 4]), segmentFile([5, 6])];
    const takes = joinSegments(result([2, 2, 2]), segments, 4);
    expect(takes.map((t) => t.duration)).toEqual([1 + 2, 3]);
    expect(await bytesOf(takes[0].blob)).toEqual([
      ...new Uint8Array(wavHeader(8000, 1, 16, 4)),
      1,
      2,
      3,
      4,
    ]);
    expect(await bytesOf(takes[1].blob)).toEqual([
      ...new Uint8Array(wavHeader(8000, 1, 16, 2)),
      5,
      6,
    ]);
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
