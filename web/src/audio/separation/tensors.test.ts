import { describe, expect, it } from "vitest";
import { ChunkView, segmentWeights } from "./chunks";
import { addTensors, centreTrim, joinChannels, reflectPad, type FloatTensor } from "./tensors";

const row = (values: number[]): FloatTensor => ({
  data: Float32Array.from(values),
  shape: [1, values.length],
});

describe("reflectPad", () => {
  it.each([
    {
      values: [10, 11, 12, 13, 14, 15, 16, 17],
      pads: [3, 3],
      out: [13, 12, 11, 10, 11, 12, 13, 14, 15, 16, 17, 16, 15, 14],
    },
    { values: [7, 9], pads: [3, 0], out: [0, 0, 0, 7, 9] },
    { values: [7, 9, 5], pads: [3, 3], out: [0, 5, 9, 7, 9, 5, 0, 5, 9] },
    { values: [1, 2, 3], pads: [0, 0], out: [1, 2, 3] },
  ])("pads $values by $pads", ({ values, pads, out }) => {
    const padded = reflectPad(row(values), pads[0], pads[1]);
    expect(Array.from(padded.data)).toEqual(out);
    expect(padded.shape).toEqual([1, out.length]);
  });

  it("pads every row alike", () => {
    const t = { data: Float32Array.from([1, 2, 3, 4, 5, 6]), shape: [2, 3] };
    expect(Array.from(reflectPad(t, 1, 1).data)).toEqual([2, 1, 2, 3, 2, 5, 4, 5, 6, 5]);
  });
});

describe("centreTrim and addTensors", () => {
  it("takes the odd sample off the back", () => {
    expect(Array.from(centreTrim(row([1, 2, 3, 4, 5, 6]), 3).data)).toEqual([2, 3, 4]);
    const same = row([1, 2]);
    expect(centreTrim(same, 2)).toBe(same);
  });

  it("refuses a reference longer than the tensor", () => {
    expect(() => centreTrim(row([1, 2]), 5)).toThrow(
      "tensor must be larger than reference. Delta is -3.",
    );
  });

  it("adds tensors of one shape only", () => {
    expect(Array.from(addTensors(row([1, 2]), row([3, 4])).data)).toEqual([4, 6]);
    expect(() => addTensors(row([1, 2]), row([1, 2, 3]))).toThrow(
      "Tensor shapes must match for addition",
    );
  });
});

describe("joinChannels", () => {
  it("views channels that already lie in a row and copies others", () => {
    const buffer = new Float32Array([1, 2, 3, 4]);
    const joined = joinChannels([buffer.subarray(0, 2), buffer.subarray(2, 4)]);
    expect(joined.buffer).toBe(buffer.buffer);
    const apart = joinChannels([Float32Array.from([1, 2]), Float32Array.from([3, 4])]);
    expect(Array.from(apart)).toEqual([1, 2, 3, 4]);
    const mono = Float32Array.from([9]);
    expect(joinChannels([mono])).toBe(mono);
  });
});

describe("ChunkView", () => {
  const song = (n: number): FloatTensor => ({
    data: Float32Array.from({ length: 2 * n }, (_, i) => (i % n) + 1),
    shape: [1, 2, n],
  });

  it.each([
    { n: 100_000, offset: 0, before: 121_990, after: 121_990, context: 0 },
    { n: 343_980, offset: 257_985, before: 128_992, after: 128_993, context: 128_992 },
    { n: 600_000, offset: 257_985, before: 982, after: 983, context: 982 },
    { n: 600_000, offset: 515_970, before: 129_975, after: 129_975, context: 129_975 },
  ])("centres a chunk of a $n-sample song at $offset", ({ n, offset, before, after, context }) => {
    const view = new ChunkView(song(n), offset, 343_980);
    const padded = view.padded(343_980);
    expect(padded.shape).toEqual([1, 2, 343_980]);
    expect(before + view.length + after).toBe(343_980);
    const left = padded.data.subarray(0, 343_980);
    // The chunk's own samples sit after the padding, with real context before it where the
    // song has some and zeros past the song's end.
    expect(left[before]).toBe(offset + 1);
    expect(left[before + view.length - 1]).toBe(offset + view.length);
    expect(left[before - 1]).toBe(context > 0 ? offset : 0);
    if (context > 0) expect(left[before - context]).toBe(offset - context + 1);
    expect(left[343_979]).toBe(0);
    expect(padded.data[343_980 + before]).toBe(offset + 1);
  });

  it.each([
    [() => new ChunkView(song(10), -1), "offset must be >= 0"],
    [() => new ChunkView(song(10), 10), "offset must be < totalLength"],
    [() => new ChunkView(song(10), 0, 8).padded(4), "targetLength must be >= length"],
  ])("refuses bad windows (%#)", (make, text) => {
    expect(make).toThrow(text);
  });
});

describe("segmentWeights", () => {
  it("is a triangle whose peak of 1 occurs once", () => {
    const w = segmentWeights(343_980);
    expect(w[0]).toBeCloseTo(1 / 171_991, 12);
    expect(w[171_990]).toBe(1);
    expect(w[171_991]).toBeCloseTo(171_989 / 171_991, 7);
    expect(w[343_979]).toBeCloseTo(1 / 171_991, 12);
    expect(w.filter((v) => v === 1)).toHaveLength(1);
  });
});
