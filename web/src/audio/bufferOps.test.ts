import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { vi } from "vitest";
import {
  applyFades,
  cloneAudioBuffer,
  concatAudioBuffers,
  createAudioBuffer,
  cutAudioBuffer,
  sliceAudioBuffer,
} from "./bufferOps";
import { FakeAudioBuffer, bufferOf, channelsOf } from "./testSupport/fakeAudioBuffer";

beforeAll(() => vi.stubGlobal("AudioBuffer", FakeAudioBuffer));
afterAll(() => vi.unstubAllGlobals());

/** A mono buffer of 10 frames at 10 Hz holding 0, 1, 2, ... 9, so frames read as times × 10. */
const ramp = () => bufferOf(10, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
const ones = (frames: number, rate = 10) => bufferOf(rate, new Array(frames).fill(1));

describe("createAudioBuffer", () => {
  it.each([
    [0, 1],
    [-3, 1],
    [Number.NaN, 1],
    [5, 5],
  ])("length %d gives %d frames", (length, frames) => {
    const buffer = createAudioBuffer(2, length, 8000);
    expect([buffer.length, buffer.numberOfChannels, buffer.sampleRate]).toEqual([frames, 2, 8000]);
  });
});

describe("sliceAudioBuffer and cutAudioBuffer", () => {
  it.each([
    { start: 0.2, end: 0.5, slice: [2, 3, 4], cut: [0, 1, 5, 6, 7, 8, 9] },
    // Halves round upward: 0.15 s -> frame 2 (1.5 rounds to 2), 0.45 s -> frame 5.
    { start: 0.15, end: 0.45, slice: [2, 3, 4], cut: [0, 1, 5, 6, 7, 8, 9] },
    { start: 0.7, end: 5, slice: [7, 8, 9], cut: [0, 1, 2, 3, 4, 5, 6] },
    { start: -1, end: 0.2, slice: [0, 1], cut: [2, 3, 4, 5, 6, 7, 8, 9] },
    { start: 0.6, end: 0.3, slice: [0], cut: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] },
    { start: 0, end: 1, slice: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], cut: [0] },
    { start: 2, end: 3, slice: [0], cut: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9] },
    { start: Number.NaN, end: 0.3, slice: [0, 1, 2], cut: [3, 4, 5, 6, 7, 8, 9] },
  ])("[$start, $end)", ({ start, end, slice, cut }) => {
    const input = ramp();
    expect(channelsOf(sliceAudioBuffer(input, start, end))).toEqual([slice]);
    expect(channelsOf(cutAudioBuffer(input, start, end))).toEqual([cut]);
    expect(channelsOf(input)).toEqual([[0, 1, 2, 3, 4, 5, 6, 7, 8, 9]]);
  });

  it("works on every channel and keeps the rate", () => {
    const stereo = bufferOf(10, [0, 1, 2, 3], [0, -1, -2, -3]);
    const slice = sliceAudioBuffer(stereo, 0.1, 0.3);
    expect(channelsOf(slice)).toEqual([
      [1, 2],
      [-1, -2],
    ]);
    expect(slice.sampleRate).toBe(10);
    expect(channelsOf(cutAudioBuffer(stereo, 0.1, 0.3))).toEqual([
      [0, 3],
      [0, -3],
    ]);
  });
});

describe("cloneAudioBuffer", () => {
  it("copies every channel into new storage", () => {
    const input = bufferOf(10, [1, 2], [3, 4]);
    const copy = cloneAudioBuffer(input);
    copy.getChannelData(0)[0] = 9;
    expect(channelsOf(input)).toEqual([
      [1, 2],
      [3, 4],
    ]);
    expect(channelsOf(copy)).toEqual([
      [9, 2],
      [3, 4],
    ]);
  });
});

describe("applyFades", () => {
  const round = (values: number[]) => values.map((v) => Math.round(v * 1e6) / 1e6);

  it.each([
    {
      name: "fade-out of 4 frames",
      inSec: 0,
      outSec: 0.4,
      frames: 8,
      expected: [1, 1, 1, 1, 0.75, 0.5, 0.25, 0],
    },
    {
      name: "fade-in of 4 frames",
      inSec: 0.4,
      outSec: 0,
      frames: 6,
      expected: [0, 0.25, 0.5, 0.75, 1, 1],
    },
    {
      name: "both, meeting in the middle",
      inSec: 0.2,
      outSec: 0.2,
      frames: 4,
      expected: [0, 0.5, 0.5, 0],
    },
    {
      name: "fade-in longer than the buffer takes it all",
      inSec: 1,
      outSec: 0.3,
      frames: 5,
      expected: [0, 0.2, 0.4, 0.6, 0.8],
    },
    {
      name: "fade-out limited to what the fade-in leaves",
      inSec: 0.3,
      outSec: 5,
      frames: 5,
      expected: [0, 1 / 3, 2 / 3, 0.5, 0],
    },
    { name: "no fades leave the copy equal", inSec: 0, outSec: 0, frames: 3, expected: [1, 1, 1] },
    {
      name: "negative and NaN lengths count as 0",
      inSec: -1,
      outSec: Number.NaN,
      frames: 3,
      expected: [1, 1, 1],
    },
    {
      name: "half a frame rounds up to one",
      inSec: 0.05,
      outSec: 0.05,
      frames: 3,
      expected: [0, 1, 0],
    },
  ])("$name", ({ inSec, outSec, frames, expected }) => {
    const input = ones(frames);
    expect(round(channelsOf(applyFades(input, inSec, outSec))[0])).toEqual(round(expected));
    expect(channelsOf(input)[0]).toEqual(new Array(frames).fill(1));
  });

  it.each([
    ["exp", 2.2],
    ["log", 0.45],
    ["linear", 1],
  ] as const)("%s curve is t^%d on both sides", (curve, power) => {
    const faded = applyFades(ones(10), 0.4, 0.4, curve).getChannelData(0);
    const expectedSide = [0, 0.25, 0.5, 0.75].map((t) => Math.pow(t, power));
    expect(Array.from(faded.subarray(0, 4))).toEqual(expectedSide.map((v) => Math.fround(v)));
    expect(Array.from(faded.subarray(6)).reverse()).toEqual(
      expectedSide.map((v) => Math.fround(v)),
    );
    expect(Array.from(faded.subarray(4, 6))).toEqual([1, 1]);
  });

  it("fades every channel alike", () => {
    const faded = applyFades(bufferOf(10, [2, 2, 2], [-2, -2, -2]), 0.2, 0);
    expect(channelsOf(faded)).toEqual([
      [0, 1, 2],
      [-0, -1, -2],
    ]);
  });
});

describe("concatAudioBuffers", () => {
  it("refuses an empty list", async () => {
    await expect(concatAudioBuffers([], 0)).rejects.toThrow("没有可拼接的音频");
  });

  it("copies a single buffer", async () => {
    const input = ramp();
    const joined = await concatAudioBuffers([input], 3);
    expect(joined).not.toBe(input);
    expect(channelsOf(joined)).toEqual(channelsOf(input));
  });

  it.each([
    { name: "no crossfade", lengths: [3, 2], crossfade: 0, frames: 5 },
    { name: "10 s and 3 s with 5 s", lengths: [10, 3], crossfade: 0.5, frames: 8 },
    { name: "three pieces", lengths: [6, 6, 6], crossfade: 0.2, frames: 14 },
    { name: "crossfade longer than everything", lengths: [2, 2], crossfade: 0.5, frames: 1 },
    { name: "negative crossfade counts as none", lengths: [2, 2], crossfade: -1, frames: 4 },
  ])("$name gives $frames frames", async ({ lengths, crossfade, frames }) => {
    const pieces = lengths.map((n, i) => bufferOf(10, new Array(n).fill(i + 1)));
    const joined = await concatAudioBuffers(pieces, crossfade);
    expect(joined.length).toBe(frames);
    expect(joined.sampleRate).toBe(10);
  });

  it("fades the next 3 frames of the first piece into the whole second piece", async () => {
    // 10 frames of 1 and 3 frames of 0 with a 5-frame overlap: 5 frames of the first piece, then
    // the overlap of 3 frames (the second piece is shorter than the crossfade).
    const joined = await concatAudioBuffers([ones(10), bufferOf(10, [0, 0, 0])], 0.5);
    expect(channelsOf(joined)[0].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([
      1,
      1,
      1,
      1,
      1,
      1,
      Math.round((2 / 3) * 1e6) / 1e6,
      Math.round((1 / 3) * 1e6) / 1e6,
    ]);
  });

  it("crossfades linearly from the first frame of the overlap", async () => {
    const joined = await concatAudioBuffers([ones(6), bufferOf(10, [0, 0, 0, 0, 0, 5])], 0.4);
    // p = 2; the overlap covers output frames 2..5 with w = 0, 1/4, 2/4, 3/4.
    expect(Array.from(joined.getChannelData(0))).toEqual([1, 1, 1, 0.75, 0.5, 0.25, 0, 5]);
  });

  it("feeds a mono piece into every channel and the last channel into higher ones", async () => {
    const mono = bufferOf(10, [1, 1]);
    const stereo = bufferOf(10, [2, 2], [3, 3]);
    const joined = await concatAudioBuffers([mono, stereo], 0);
    expect(channelsOf(joined)).toEqual([
      [1, 1, 2, 2],
      [1, 1, 3, 3],
    ]);
  });

  it("skips positions before the start of the output", async () => {
    // Pieces of 4, 1 and 4 frames with an overlap of 3 give 3 frames; the third piece starts at
    // -1, so its first frame is dropped and its next two blend in with w = 1/3 and 2/3.
    const pieces = [ones(4), bufferOf(10, [7]), bufferOf(10, [5, 6, 8, 9])];
    const joined = await concatAudioBuffers(pieces, 0.3);
    const expected = [(2 / 3) * 1 + (1 / 3) * 6, (1 / 3) * 1 + (2 / 3) * 8, 9];
    Array.from(joined.getChannelData(0)).forEach((v, i) => expect(v).toBeCloseTo(expected[i], 5));
    expect(joined.length).toBe(3);
  });
});
