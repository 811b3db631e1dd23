import { describe, expect, it } from "vitest";
import { wavHeader } from "../wav";
import { FOLD_BLOCKS, PcmParts } from "./pcmParts";

async function bytesOf(blob: Blob) {
  return [...new Uint8Array(await blob.arrayBuffer())];
}

describe("PcmParts", () => {
  it("a take with no blocks is a 44-byte file with data size 0", async () => {
    const [take] = new PcmParts().finish(48000, 2, 24);
    expect(await bytesOf(take.blob)).toEqual([...new Uint8Array(wavHeader(48000, 2, 24, 0))]);
  });

  it("keeps every block in order across folds", async () => {
    const parts = new PcmParts();
    const count = FOLD_BLOCKS * 2 + 3;
    for (let i = 0; i < count; i++) parts.add(Uint8Array.of(i & 0xff), 0.5);
    expect(parts.totalBytes).toBe(count);
    expect(parts.recordedSec).toBe(count / 2);
    const [take] = parts.finish(8000, 1, 16);
    const all = await bytesOf(take.blob);
    expect(all.slice(44)).toEqual(Array.from({ length: count }, (_, i) => i & 0xff));
    expect(take.seconds).toBe(count / 2);
  });

  it("closes a take before a block would pass the limit", async () => {
    const parts = new PcmParts(4);
    for (const b of [
      [1, 2],
      [3, 4],
      [5, 6],
    ])
      parts.add(Uint8Array.from(b), 1);
    const takes = parts.finish(8000, 1, 16);
    expect(takes.map((t) => t.seconds)).toEqual([2, 1]);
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
