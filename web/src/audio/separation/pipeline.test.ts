import { describe, expect, it } from "vitest";
import {
  applyModel,
  applyOverlapAdd,
  overlapAddStretches,
  separateChunk,
  songInMemory,
  type SeparationModel,
  type SongReader,
} from "./applyModel";
import { ChunkView, segmentWeights } from "./chunks";
import { accompanimentAndVocals } from "./stemMixdown";
import { istft, specToWave, spectrogram, stft } from "./stft";
import { NO_SCRATCH, reusedBuffers } from "./scratch";
import { lastAxis, padComplex, reflectPad, sizeOf, zeros, type FloatTensor } from "./tensors";

const SEGMENT = 343_980;
const SPECTRAL_GAINS = [0, 0, 0, 1];
const TIME_GAINS = [0.1, 0.2, 0.3, 0.4];

/** Like the generated stand-in model: per source, the spectrogram and the mix times fixed gains. */
function standInModel(calls: { mix: number[]; spec: number[] }[] = []): SeparationModel {
  return {
    sources: ["drums", "bass", "other", "vocals"],
    samplerate: 44100,
    segment: 7.8,
    validLength(length) {
      if (length > SEGMENT)
        throw new Error(`Given length ${length} is longer than training length ${SEGMENT}`);
      return SEGMENT;
    },
    async forward(mix, spec) {
      calls.push({ mix: mix.shape, spec: spec.shape });
      const outX: FloatTensor = {
        data: new Float32Array(4 * spec.data.length),
        shape: [1, 4, ...spec.shape.slice(1)],
      };
      const outXt: FloatTensor = {
        data: new Float32Array(4 * mix.data.length),
        shape: [1, 4, ...mix.shape.slice(1)],
      };
      for (let s = 0; s < 4; s++) {
        const x = outX.data.subarray(s * spec.data.length, (s + 1) * spec.data.length);
        for (let i = 0; i < x.length; i++) x[i] = SPECTRAL_GAINS[s] * spec.data[i];
        const t = outXt.data.subarray(s * mix.data.length, (s + 1) * mix.data.length);
        for (let i = 0; i < t.length; i++) t[i] = TIME_GAINS[s] * mix.data[i];
      }
      return { outX, outXt };
    },
  };
}

function stereo(n: number): Float32Array[] {
  const left = Float32Array.from(
    { length: n },
    (_, i) => 0.5 * Math.sin(i / 7) + 0.2 * Math.sin(i / 301),
  );
  const right = Float32Array.from(
    { length: n },
    (_, i) => 0.4 * Math.cos(i / 11) - 0.1 * Math.sin(i / 53),
  );
  return [left, right];
}

/** `stereo(n)` as the model's input, [1, 2, n]. */
function stereoMix(n: number): FloatTensor {
  const [left, right] = stereo(n);
  return { data: new Float32Array([...left, ...right]), shape: [1, 2, n] };
}

/** The first sample whose bits differ, or -1 (a deep equality of millions of samples is slow). */
function firstDifference(a: Float32Array, b: Float32Array): number {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  const x = new Uint32Array(a.buffer, a.byteOffset, a.length);
  const y = new Uint32Array(b.buffer, b.byteOffset, b.length);
  for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return i;
  return -1;
}

function maxError(a: ArrayLike<number>, b: ArrayLike<number>, gain = 1): number {
  let worst = 0;
  for (let i = 0; i < a.length; i++) worst = Math.max(worst, Math.abs(a[i] - gain * b[i]));
  return worst;
}

describe("STFT", () => {
  it("round-trips a signal to within float rounding", () => {
    const n = 20_000;
    const signal = stereo(n);
    const x: FloatTensor = {
      data: new Float32Array([...signal[0], ...signal[1]]),
      shape: [1, 2, n],
    };
    const z = stft(x, 4096, 1024);
    expect(z.real.shape).toEqual([1, 2, 2049, Math.floor(n / 1024) + 1]);
    const back = istft(z, 1024, n);
    expect(back.shape).toEqual([1, 2, n]);
    expect(maxError(back.data, x.data)).toBeLessThan(1e-5);
  });

  it("gives the model's spectrogram shape and turns it back into the segment", () => {
    const [left, right] = stereo(SEGMENT);
    const mix: FloatTensor = {
      data: new Float32Array([...left, ...right]),
      shape: [1, 2, SEGMENT],
    };
    const spec = spectrogram(mix);
    expect(spec.shape).toEqual([1, 4, 2048, 336]);
    const wave = specToWave({ data: spec.data, shape: [1, 1, 4, 2048, 336] }, SEGMENT);
    expect(wave.shape).toEqual([1, 1, 2, SEGMENT]);
    expect(wave.data.every(Number.isFinite)).toBe(true);
    // Away from the segment's edges the dropped top bin and edge frames cost nothing.
    const inner = (data: Float32Array) => data.subarray(8192, SEGMENT - 8192);
    expect(maxError(inner(wave.data.subarray(0, SEGMENT)), inner(left))).toBeLessThan(1e-4);
    expect(maxError(inner(wave.data.subarray(SEGMENT)), inner(right))).toBeLessThan(1e-4);
  });

  it("transforms channel by channel exactly as all channels at once", { timeout: 60_000 }, () => {
    const n = 50_000;
    const mix = stereoMix(n);
    const frames = Math.ceil(n / 1024);
    const padded = reflectPad(mix, 1536, 1536 + frames * 1024 - n);
    const whole = stft(padded, 4096, 1024);
    const allFrames = lastAxis(whole.real);
    // Channel 2c is the real part of channel c, 2c + 1 its imaginary part, cropped to 2048 bins.
    const cropped = (part: FloatTensor, c: number) =>
      Array.from({ length: 2048 }, (_, b) => {
        const from = (c * 2049 + b) * allFrames + 2;
        return [...part.data.subarray(from, from + frames)];
      }).flat();
    const expected = [0, 1].flatMap((c) => [...cropped(whole.real, c), ...cropped(whole.imag, c)]);
    const spec = spectrogram(mix, reusedBuffers());
    expect(spec.shape).toEqual([1, 4, 2048, frames]);
    expect(firstDifference(spec.data, Float32Array.from(expected))).toBe(-1);

    // Two sources of two channels each from a spectrum that is not the mix's own.
    const packed: FloatTensor = {
      data: Float32Array.from({ length: 2 * spec.data.length }, (_, i) => Math.sin(i / 3)),
      shape: [1, 2, 4, 2048, frames],
    };
    const plane = 2048 * frames;
    const parts = (k: number) => ({
      data: Float32Array.from(
        Array.from({ length: 4 }, (_, r) => [
          ...packed.data.subarray((2 * r + k) * plane, (2 * r + k + 1) * plane),
        ]).flat(),
      ),
      shape: [1, 2, 2, 2048, frames],
    });
    const full = padComplex({ real: parts(0), imag: parts(1) }, [0, 1], [2, 2]);
    const length = 1024 * frames + 2 * 1536;
    const back = istft(full, 1024, length);
    const trimmed = Array.from({ length: 4 }, (_, r) => [
      ...back.data.subarray(r * length + 1536, r * length + 1536 + n),
    ]).flat();
    const wave = specToWave(packed, n, reusedBuffers());
    expect(wave.shape).toEqual([1, 2, 2, n]);
    expect(firstDifference(wave.data, Float32Array.from(trimmed))).toBe(-1);
  });
});

describe("applyModel", () => {
  it.each([
    { n: 100_000, chunks: 1 },
    { n: 600_000, chunks: 3 },
  ])(
    "separates a song of $n samples in $chunks segments",
    async ({ n, chunks }) => {
      const calls: { mix: number[]; spec: number[] }[] = [];
      const progress: [number, number][] = [];
      const [left, right] = stereo(n);
      const stems = await applyModel(
        standInModel(calls),
        { channelData: [left, right], sampleRate: 44100 },
        (d, t) => progress.push([d, t]),
      );
      expect(calls).toHaveLength(chunks);
      expect(calls[0]).toEqual({ mix: [1, 2, SEGMENT], spec: [1, 4, 2048, 336] });
      expect(progress).toEqual(Array.from({ length: chunks + 1 }, (_, d) => [d, chunks]));
      expect([...stems.keys()]).toEqual(["drums", "bass", "other", "vocals"]);
      for (const [s, name] of ["drums", "bass", "other", "vocals"].entries()) {
        const stem = stems.get(name)!;
        expect(stem.sampleRate).toBe(44100);
        expect(stem.channelData.map((c) => c.length)).toEqual([n, n]);
        const gain = TIME_GAINS[s] + SPECTRAL_GAINS[s];
        // The spectral branch cannot rebuild the first samples of a segment that starts the
        // song, where the model's frames were cut off, and near other segments' edges their
        // small weights carry a little of that; the time branch comes back exactly.
        const spectral = SPECTRAL_GAINS[s] > 0;
        const from = spectral ? 4096 : 0;
        const tolerance = spectral ? 2e-3 : 1e-5;
        expect(
          maxError(stem.channelData[0].subarray(from), left.subarray(from), gain),
        ).toBeLessThan(tolerance);
        expect(
          maxError(stem.channelData[1].subarray(from), right.subarray(from), gain),
        ).toBeLessThan(tolerance);
      }
      // One result buffer holds every stem.
      expect(stems.get("vocals")!.channelData[0].buffer).toBe(
        stems.get("drums")!.channelData[1].buffer,
      );
    },
    60_000,
  );

  it("reports no chunk for an empty song and gives empty stems", async () => {
    const progress: [number, number][] = [];
    const stems = await applyModel(
      standInModel(),
      { channelData: [new Float32Array(0), new Float32Array(0)], sampleRate: 44100 },
      (d, t) => progress.push([d, t]),
    );
    expect(progress).toEqual([[0, 0]]);
    expect(stems.get("vocals")!.channelData[0].length).toBe(0);
  });

  it("stops before any inference when the progress callback throws", async () => {
    const calls: { mix: number[]; spec: number[] }[] = [];
    const run = applyModel(
      standInModel(calls),
      { channelData: stereo(1000), sampleRate: 44100 },
      () => {
        throw new Error("已取消");
      },
    );
    await expect(run).rejects.toThrow("已取消");
    expect(calls).toHaveLength(0);
  });

  it("passes the model's length error on", async () => {
    const model = { ...standInModel(), segment: 8 };
    await expect(
      applyModel(model, { channelData: stereo(400_000), sampleRate: 44100 }),
    ).rejects.toThrow("Given length 352800 is longer than training length 343980");
    expect(sizeOf([1, 2])).toBe(2);
  });
});

/**
 * A model of 100-sample segments whose outputs differ from call to call, so every segment's share
 * of the overlap-add, and anything one segment left behind for the next, shows in the result.
 */
function shortSegmentModel(): SeparationModel {
  let call = 0;
  return {
    sources: ["accompaniment", "vocals"],
    samplerate: 100,
    segment: 1,
    validLength: () => 100,
    async forward(mix, spec) {
      call++;
      const outX = zeros([1, 2, ...spec.shape.slice(1)]);
      for (let i = 0; i < outX.data.length; i++) {
        outX.data[i] = spec.data[i % spec.data.length] * (call % 3);
      }
      const outXt = zeros([1, 2, ...mix.shape.slice(1)]);
      for (let i = 0; i < outXt.data.length; i++) {
        outXt.data[i] = mix.data[i % mix.data.length] * call + Math.sin(i * call);
      }
      return { outX, outXt };
    },
  };
}

/** The overlap-add as first written: every weight sum of the song kept, divided at the end. */
async function overlapAddDividedAtEnd(model: SeparationModel, mix: FloatTensor) {
  const rows = model.sources.length * mix.shape[1];
  const total = lastAxis(mix);
  const out = zeros([1, model.sources.length, mix.shape[1], total]);
  const weightSum = new Float32Array(total);
  const segment = Math.floor(model.samplerate * model.segment);
  const stride = Math.floor(0.75 * segment);
  const weights = segmentWeights(segment);
  for (let offset = 0; offset < total; offset += stride) {
    const view = new ChunkView(mix, offset, segment);
    const y = await separateChunk(model, view);
    for (let row = 0; row < rows; row++) {
      for (let t = 0; t < view.length; t++) {
        out.data[row * total + offset + t] += weights[t] * y.data[row * view.length + t];
      }
    }
    for (let t = 0; t < view.length; t++) weightSum[offset + t] += weights[t];
  }
  for (let row = 0; row < rows; row++) {
    for (let p = 0; p < total; p++) out.data[row * total + p] /= weightSum[p];
  }
  return out;
}

/** The song as the worker gets it from the page: only the stretch asked for, in a new array. */
function songInWindows([left, right]: Float32Array[]): SongReader {
  return {
    channels: 2,
    length: left.length,
    read: async (from, to) => ({
      window: {
        data: new Float32Array([...left.subarray(from, to), ...right.subarray(from, to)]),
        shape: [1, 2, to - from],
      },
      start: from,
    }),
  };
}

describe("overlap-add", () => {
  it.each([
    ...[1, 75, 76, 100, 101, 151, 260, 1000].map((n) => ({ n, read: songInMemory })),
    ...[1, 76, 151, 1000].map((n) => ({ n, read: songInWindows })),
  ])(
    "reuses its buffers and divides as it goes with the same result for $n samples ($read.name)",
    async ({ n, read }) => {
      const [left, right] = stereo(n);
      const mix: FloatTensor = { data: new Float32Array([...left, ...right]), shape: [1, 2, n] };
      const expected = await overlapAddDividedAtEnd(shortSegmentModel(), mix);
      const result = await applyOverlapAdd(
        shortSegmentModel(),
        read([left, right]),
        undefined,
        0.25,
      );
      expect(result.shape).toEqual([1, 2, 2, n]);
      expect(result.data).toEqual(expected.data);
    },
  );
});

describe("one segment", () => {
  it("gives with buffers kept from an earlier segment what fresh buffers give", async () => {
    const song = stereoMix(500_000);
    const model = accompanimentAndVocals(standInModel());
    const scratch = reusedBuffers();
    // A full segment, then a shorter one at the song's end.
    for (const [offset, length] of [
      [0, SEGMENT],
      [400_000, 100_000],
    ]) {
      const fresh = await separateChunk(model, new ChunkView(song, offset, length), NO_SCRATCH);
      const expected = Float32Array.from(fresh.data);
      const reused = await separateChunk(model, new ChunkView(song, offset, length), scratch);
      expect(reused.shape).toEqual([1, 2, 2, length]);
      expect(firstDifference(reused.data, expected)).toBe(-1);
    }
  }, 60_000);
});

describe("inverse STFT", () => {
  // Odd and even frame counts, samples no frame reaches, a length the frames overrun, and hops
  // that keep more or fewer frames over each sample.
  it.each([
    { frames: 3, hop: 4, length: 16 },
    { frames: 6, hop: 4, length: 24 },
    { frames: 7, hop: 2, length: 9 },
    { frames: 5, hop: 8, length: 40 },
  ])(
    "keeps only the real part of each frame's inverse, frame by frame ($frames frames, hop $hop, $length samples)",
    ({ frames, hop, length }) => {
      // A spectrum that is not Hermitian at its edges: each frame must come out as the real part
      // of its own inverse, untouched by its neighbour.
      const bins = 5;
      const real = Float32Array.from({ length: bins * frames }, (_, i) => Math.sin(i + 1));
      const imag = Float32Array.from({ length: bins * frames }, (_, i) => Math.cos(2 * i + 1));
      const out = istft(
        {
          real: { data: real, shape: [bins, frames] },
          imag: { data: imag, shape: [bins, frames] },
        },
        hop,
        length,
      );
      const n = 8;
      const window = Array.from(
        { length: n },
        (_, i) => 0.5 * (1 - Math.cos((2 * Math.PI * i) / n)),
      );
      const sum = new Float64Array(length);
      const weights = new Float64Array(length);
      for (let f = 0; f < frames; f++) {
        for (let m = 0; m < n; m++) {
          // Real part of (1/n) Σ X[k] e^(+2πi·km/n) over the completed spectrum.
          let y = 0;
          for (let k = 0; k < n; k++) {
            const source = k < bins ? k : n - k;
            const re = real[source * frames + f];
            const im = (k < bins ? 1 : -1) * imag[source * frames + f];
            const a = (2 * Math.PI * k * m) / n;
            y += re * Math.cos(a) - im * Math.sin(a);
          }
          const p = f * hop - n / 2 + m;
          if (p < 0 || p >= length) continue;
          sum[p] += (y / n) * window[m] * Math.sqrt(n);
          weights[p] += window[m] * window[m];
        }
      }
      const expected = Array.from(sum, (v, p) => (weights[p] > 1e-8 ? v / weights[p] : v));
      expect(out.data.length).toBe(length);
      expect(maxError(out.data, expected)).toBeLessThan(1e-6);
    },
  );
});

describe("accompaniment and vocals summed at the model's outputs", () => {
  it("gives the same stems as summing the four separated sources", async () => {
    const input = { channelData: stereo(400_000), sampleRate: 44100 };
    const four = await applyModel(standInModel(), input);
    const calls: { mix: number[]; spec: number[] }[] = [];
    let waits = 0;
    const two = await applyModel(
      accompanimentAndVocals(standInModel(calls), async () => void waits++),
      input,
    );
    expect([...two.keys()]).toEqual(["accompaniment", "vocals"]);
    expect(waits).toBe(calls.length);
    for (let c = 0; c < 2; c++) {
      const sum = four
        .get("drums")!
        .channelData[c].map(
          (v, t) => v + four.get("bass")!.channelData[c][t] + four.get("other")!.channelData[c][t],
        );
      expect(maxError(two.get("accompaniment")!.channelData[c], sum)).toBeLessThan(1e-6);
      expect(
        maxError(two.get("vocals")!.channelData[c], four.get("vocals")!.channelData[c]),
      ).toBeLessThan(1e-6);
    }
    // The result buffer holds exactly the two stems' four channels.
    expect(two.get("vocals")!.channelData[1].buffer.byteLength).toBe(4 * 400_000 * 4);
  }, 60_000);

  it("sums the other sources in single precision, in the model's order, and keeps the vocals", async () => {
    const plane = 1000;
    // Each sample of its own size, and a sample where every other source holds a negative zero.
    const values = (k: number) =>
      Float32Array.from({ length: 4 * plane }, (_, i) =>
        i % plane === 0 && i < 3 * plane ? -0 : Math.sin(i * (k + 1)) * 10 ** (i % 7),
      );
    const model: SeparationModel = {
      ...standInModel(),
      forward: async () => ({
        outX: { data: values(0), shape: [1, 4, 1, 2, plane / 2] },
        outXt: { data: values(1), shape: [1, 4, 2, plane / 2] },
      }),
    };
    const mix = zeros([1, 2, plane / 2]);
    const { outX, outXt } = await accompanimentAndVocals(model).forward(mix, mix);
    expect(outX.shape).toEqual([1, 2, 1, 2, plane / 2]);
    expect(outXt.shape).toEqual([1, 2, 2, plane / 2]);
    const pairs: [FloatTensor, Float32Array][] = [
      [outX, values(0)],
      [outXt, values(1)],
    ];
    for (const [out, four] of pairs) {
      const sum = new Float32Array(plane);
      for (let s = 0; s < 3; s++) for (let i = 0; i < plane; i++) sum[i] += four[s * plane + i];
      expect(out.data.subarray(0, plane)).toEqual(sum);
      expect(out.data.subarray(plane)).toEqual(four.subarray(3 * plane));
    }
  });

  it.each([
    { name: "vocals last, two batches", sources: ["drums", "bass", "other", "vocals"], batch: 2 },
    { name: "vocals first", sources: ["vocals", "drums", "bass", "other"], batch: 1 },
    {
      name: "vocals second, three batches",
      sources: ["drums", "vocals", "bass", "other"],
      batch: 3,
    },
  ])("sums into the model's own output with $name", async ({ sources, batch }) => {
    const plane = 6;
    const vocalsAt = sources.indexOf("vocals");
    const four = Float32Array.from({ length: batch * 4 * plane }, (_, i) => 0.1 + i * 1.37);
    const model: SeparationModel = {
      ...standInModel(),
      sources,
      forward: async () => ({
        outX: { data: Float32Array.from(four), shape: [batch, 4, plane] },
        outXt: { data: Float32Array.from(four), shape: [batch, 4, 2, plane / 2] },
      }),
    };
    const mix = zeros([1, 2, plane]);
    const { outX, outXt } = await accompanimentAndVocals(model).forward(mix, mix);
    const expected = new Float32Array(batch * 2 * plane);
    for (let b = 0; b < batch; b++) {
      for (let s = 0; s < 4; s++) {
        for (let i = 0; i < plane; i++) {
          const value = four[(b * 4 + s) * plane + i];
          if (s === vocalsAt) expected[(2 * b + 1) * plane + i] = value;
          else expected[2 * b * plane + i] += value;
        }
      }
    }
    expect(outX.data).toEqual(expected);
    expect(outX.shape).toEqual([batch, 2, plane]);
    expect(outXt.data).toEqual(expected);
    expect(outXt.shape).toEqual([batch, 2, 2, plane / 2]);
  });

  it("frees a segment's outputs only when the next inference is asked for", async () => {
    // Node has no ArrayBuffer.prototype.transfer, through which the outputs are freed.
    const freed = new Set<ArrayBufferLike>();
    const proto = ArrayBuffer.prototype as ArrayBuffer & { transfer?: unknown };
    proto.transfer = function (this: ArrayBuffer) {
      freed.add(this);
      return new ArrayBuffer(0);
    };
    try {
      const made: Float32Array[] = [];
      const freedAtCall: boolean[][] = [];
      const model: SeparationModel = {
        ...standInModel(),
        forward: async () => {
          freedAtCall.push(made.map((array) => freed.has(array.buffer)));
          const outX = new Float32Array(4 * 8).fill(1);
          const outXt = new Float32Array(4 * 4).fill(2);
          made.push(outX, outXt);
          return {
            outX: { data: outX, shape: [1, 4, 8] },
            outXt: { data: outXt, shape: [1, 4, 4] },
          };
        },
      };
      const mixdown = accompanimentAndVocals(model);
      const mix = zeros([1, 2, 8]);
      const first = await mixdown.forward(mix, mix);
      expect(Array.from(first.outX.data)).toEqual([...Array(8).fill(3), ...Array(8).fill(1)]);
      expect(first.outX.data.buffer).toBe(made[0].buffer);
      await mixdown.forward(mix, mix);
      expect(freedAtCall).toEqual([[], [true, true]]);
      expect(made.map((array) => freed.has(array.buffer))).toEqual([true, true, false, false]);
    } finally {
      delete proto.transfer;
    }
  });

  it.each([
    { n: 1, stretches: [[0, 1]] },
    { n: 75, stretches: [[0, 75]] },
    {
      n: 76,
      stretches: [
        [0, 75],
        [75, 1],
      ],
    },
    {
      n: 151,
      stretches: [
        [0, 75],
        [75, 75],
        [150, 1],
      ],
    },
    {
      n: 260,
      stretches: [
        [0, 75],
        [75, 75],
        [150, 75],
        [225, 35],
      ],
    },
  ])(
    "hands on each finished stretch once, in order, as the whole result has it ($n samples)",
    async ({ n, stretches }) => {
      const [left, right] = stereo(n);
      const mix: FloatTensor = { data: new Float32Array([...left, ...right]), shape: [1, 2, n] };
      const expected = await overlapAddDividedAtEnd(shortSegmentModel(), mix);
      const gathered = new Float32Array(4 * n);
      const seen: number[][] = [];
      await overlapAddStretches(
        shortSegmentModel(),
        songInWindows([left, right]),
        undefined,
        0.25,
        ({ data, shape }, start) => {
          const count = shape[3];
          expect(shape).toEqual([1, 2, 2, count]);
          seen.push([start, count]);
          for (let row = 0; row < 4; row++) {
            gathered.set(data.subarray(row * count, (row + 1) * count), row * n + start);
          }
        },
      );
      expect(seen).toEqual(stretches);
      expect(gathered).toEqual(expected.data);
    },
  );
});

describe("one segment, stage by stage", () => {
  it("frees each stage's buffers once the stage is over and gives the same result", async () => {
    const song = stereoMix(500_000);
    const segments = [
      [0, SEGMENT],
      [400_000, 100_000],
    ];
    const expected: Float32Array[] = [];
    for (const [offset, length] of segments) {
      const fresh = await separateChunk(
        accompanimentAndVocals(standInModel()),
        new ChunkView(song, offset, length),
        NO_SCRATCH,
      );
      expected.push(Float32Array.from(fresh.data));
    }
    // Node has no ArrayBuffer.prototype.transfer; this one detaches as the engine's does, so
    // anything read after it is freed reads as empty.
    const proto = ArrayBuffer.prototype as ArrayBuffer & { transfer?: unknown };
    proto.transfer = function (this: ArrayBuffer) {
      structuredClone(this, { transfer: [this] });
      return new ArrayBuffer(0);
    };
    try {
      const kept = reusedBuffers();
      const handedOut = new Map<string, Float32Array>();
      const scratch = {
        ...kept,
        tensor: (name: string) => (shape: number[]) => {
          const t = kept.tensor(name)(shape);
          handedOut.set(name, t.data);
          return t;
        },
        complex: (name: string) => ({
          real: scratch.tensor(`${name}.real`),
          imag: scratch.tensor(`${name}.imag`),
        }),
      };
      const freed = (name: string) => handedOut.get(name)?.byteLength === 0;
      const inner = standInModel();
      const outputs: Float32Array[] = [];
      const model = accompanimentAndVocals({
        ...inner,
        async forward(mix, spec) {
          const out = await inner.forward(mix, spec);
          outputs.push(out.outX.data, out.outXt.data);
          return out;
        },
      });
      for (const [i, [offset, length]] of segments.entries()) {
        let atForward: boolean[] = [];
        const watched: SeparationModel = {
          ...model,
          forward: (mix, spec) => {
            atForward = [
              "stft.real",
              "stft.padded",
              "spectrogram.padded",
              "mix",
              "spectrogram",
            ].map(freed);
            return model.forward(mix, spec);
          },
        };
        const result = await separateChunk(watched, new ChunkView(song, offset, length), scratch);
        expect(atForward).toEqual([true, true, true, false, false]);
        expect(["mix", "spectrogram", "specToWave", "specToWave.wave"].map(freed)).toEqual([
          true,
          true,
          true,
          true,
        ]);
        expect(outputs.map((data) => data.byteLength)).toEqual([0, 0]);
        outputs.length = 0;
        expect(firstDifference(result.data, expected[i])).toBe(-1);
      }
    } finally {
      delete proto.transfer;
    }
  }, 60_000);
});
