import { describe, expect, it } from "vitest";
import { barPeaks, minMaxPeaks } from "./peaks";
import { bufferOf } from "./testSupport/fakeAudioBuffer";

const arrays = (peaks: { min: Float32Array; max: Float32Array }) => ({
  min: Array.from(peaks.min),
  max: Array.from(peaks.max),
});

describe("minMaxPeaks", () => {
  it.each([
    {
      name: "two columns of a mono buffer",
      channels: [[0.5, -0.25, 0.75, -1]],
      columns: 2,
      min: [-0.25, -1],
      max: [0.5, 0.75],
    },
    {
      name: "stereo uses the mean of channels 0 and 1",
      channels: [
        [1, 0.5],
        [0, -0.5],
      ],
      columns: 2,
      min: [0.5, 0],
      max: [0.5, 0],
    },
    {
      name: "fractional spans: 5 frames in 2 columns cover [0, 2) and [2, 5)",
      channels: [[0.1, 0.2, -0.3, 0.4, -0.5]],
      columns: 2,
      min: [0.1, -0.5],
      max: [0.2, 0.4],
    },
    {
      name: "columns past a short buffer get 0 and 0",
      channels: [[0.5, -0.5]],
      columns: 4,
      min: [0, 0.5, 0, -0.5],
      max: [0, 0.5, 0, -0.5],
    },
    {
      name: "silence gives zeros",
      channels: [[0, 0, 0, 0]],
      columns: 2,
      min: [0, 0],
      max: [0, 0],
    },
    {
      name: "values beyond full scale are kept unclamped on the side they move",
      channels: [[1.5, -2]],
      columns: 1,
      min: [-2],
      max: [1.5],
    },
  ])("$name", ({ channels, columns, min, max }) => {
    const peaks = minMaxPeaks(bufferOf(10, ...channels), columns, columns);
    expect(arrays(peaks)).toEqual({ min: min.map(Math.fround), max: max.map(Math.fround) });
  });

  it("inspects every k-th frame of long columns, k = floor(frames / 2000)", () => {
    // One column of 10,000 frames: stride 5, so only frames 0, 5, 10, ... are seen.
    const samples = new Array(10000).fill(0);
    samples[3] = 0.9; // skipped
    samples[9995] = -0.7; // inspected
    samples[4000] = 0.6; // inspected
    const { min, max } = minMaxPeaks(bufferOf(10, samples), 1, 1);
    expect([min[0], max[0]]).toEqual([Math.fround(-0.7), Math.fround(0.6)]);
  });

  it("keeps stride 1 below 4000 frames per column", () => {
    const samples = new Array(3999).fill(0);
    samples[3997] = 0.5;
    expect(minMaxPeaks(bufferOf(10, samples), 1, 1).max[0]).toBe(0.5);
  });

  it("gives columns entries even when buckets differ", () => {
    const peaks = minMaxPeaks(bufferOf(10, [0.1, 0.2, 0.3, 0.4]), 2, 3);
    expect(arrays(peaks).max.map((v) => Math.round(v * 10) / 10)).toEqual([0.2, 0.4, 0]);
  });
});

describe("barPeaks", () => {
  it.each([
    {
      name: "loudest absolute sample per stretch, scaled to the loudest bar",
      samples: [0.1, -0.5, 0.25, 0.2],
      count: 2,
      bars: [1, 0.5],
    },
    {
      name: "a buffer shorter than the bar count leaves the bars past its end at 0",
      samples: [0.5, -1],
      count: 4,
      bars: [0.5, 1, 0, 0],
    },
    {
      name: "step is floor(n / count): the remainder is not looked at",
      samples: [0.2, 0.4, 0.1, 1],
      count: 3,
      bars: [0.5, 1, 0.25],
    },
    {
      name: "digital silence is all zeros",
      samples: [0, 0, 0, 0],
      count: 2,
      bars: [0, 0],
    },
    {
      name: "no bars requested",
      samples: [0.5],
      count: 0,
      bars: [],
    },
  ])("$name", ({ samples, count, bars }) => {
    const result = barPeaks(Float32Array.from(samples), count);
    expect(result.map((v) => Math.round(v * 1e6) / 1e6)).toEqual(bars);
  });
});
