// @vitest-environment node
import { beforeAll, describe, expect, it } from "vitest";
import { peakAbs } from "../../app/vocal/vocalRules";
import { realEncoderClass } from "../testSupport/realLameEncoder";
import { encodeBlocks, type LameEncoder, type LameEncoderClass } from "../mp3Blocks";
import { applyModel, overlapAddStretches, songInMemory, type SeparationModel } from "./applyModel";
import { RunningPeak, StemMp3Writer } from "./stemMp3";
import { accompanimentAndVocals } from "./stemMixdown";
import { zeros } from "./tensors";

/** A block's lengths and an FNV-1a hash of its samples: cheap to compare, yet any moved sample shows. */
function blockDigest(left: Int16Array, right: Int16Array): string {
  let hash = 0x811c9dc5;
  for (const channel of [left, right])
    for (let i = 0; i < channel.length; i++)
      hash = Math.imul(hash ^ (channel[i] & 0xffff), 16777619);
  return `${left.length}/${right.length}/${hash >>> 0}`;
}

/** Records every block handed to the encoder; each call writes `bytes` bytes of its own. */
function recordingEncoder(bytes = 1) {
  const calls: string[] = [];
  const encoder: LameEncoder = {
    encodeBuffer(left, right) {
      calls.push(blockDigest(left, right!));
      return new Uint8Array(bytes).fill(calls.length);
    },
    flush: () => {
      calls.push("flush");
      return new Uint8Array([0xff]);
    },
  };
  return { encoder, calls };
}

function tone(frames: number, period: number): Float32Array {
  return Float32Array.from({ length: frames }, (_, i) => 0.7 * Math.sin(i / period));
}

/** The stem written through the writer in stretches of the given lengths, one after another. */
function writeInStretches(writer: StemMp3Writer, [left, right]: Float32Array[], lengths: number[]) {
  const parts: Uint8Array[] = [];
  let at = 0;
  for (const length of lengths) {
    writer.write(left.subarray(at, at + length), right.subarray(at, at + length));
    // Copied: the writer fills its buffer again with the next stretch.
    parts.push(writer.take().slice());
    at += length;
  }
  writer.finish();
  parts.push(writer.take().slice());
  return joined(parts);
}

const joined = (parts: Uint8Array[]) => {
  const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (bytes.set(p, at), at + p.length), 0);
  return bytes;
};

// Stretches that split the encoder's 57,600-sample blocks in every way: mid-block, at a block's
// end, one sample past it, several blocks at once, and a short last one.
const STRETCHES = [
  { name: "none", lengths: [] },
  { name: "one sample", lengths: [1] },
  { name: "a block exactly", lengths: [57_600] },
  { name: "a block and one", lengths: [57_599, 2] },
  { name: "segment strides", lengths: [257_985, 257_985, 86_031] },
  { name: "odd pieces", lengths: [3, 57_597, 1, 115_200, 7] },
];

describe("StemMp3Writer", () => {
  it.each(STRETCHES)("hands the encoder the whole-song writer's blocks ($name)", ({ lengths }) => {
    const frames = lengths.reduce((a, b) => a + b, 0);
    const stem = [tone(frames, 9), tone(frames, 13)];
    // Out-of-range and non-numbers are quantized as the whole-song writer does.
    if (frames > 4) stem[0].set([1.5, -2, NaN, Infinity]);
    const whole = recordingEncoder();
    const expected = encodeBlocks(whole.encoder, stem);
    const streamed = recordingEncoder();
    const parts = writeInStretches(new StemMp3Writer(streamed.encoder), stem, lengths);
    expect(streamed.calls).toEqual(whole.calls);
    expect(parts).toEqual(joined(expected));
  });

  it.each([
    { name: "outgrow its buffer at once", lengths: [6 * 57_600, 57_600] },
    { name: "outgrow its buffer bit by bit", lengths: [2 * 57_600, 3 * 57_600, 57_600, 57_600] },
  ])("keeps every byte of stretches that $name", ({ lengths }) => {
    const frames = lengths.reduce((a, b) => a + b, 0);
    const stem = [tone(frames, 9), tone(frames, 13)];
    // Blocks of 100,000 bytes each against the writer's 262,144 to begin with.
    const expected = encodeBlocks(recordingEncoder(100_000).encoder, stem);
    const written = writeInStretches(
      new StemMp3Writer(recordingEncoder(100_000).encoder),
      stem,
      lengths,
    );
    expect(written.length).toBe((frames / 576) * 1000 + 1);
    // Compared whole at once: the matcher's element by element walk is slow at this size.
    expect(Buffer.compare(written, joined(expected))).toBe(0);
  });

  it.each([
    { name: "empty", stretches: [[]], peak: 0 },
    { name: "negative largest", stretches: [[0.25, -0.5], [0.125]], peak: 0.5 },
    { name: "not a number in a later stretch", stretches: [[0.9], [0.1, NaN, 3]], peak: NaN },
    { name: "not a number first", stretches: [[NaN], [2]], peak: NaN },
    { name: "below the sound threshold", stretches: [[1e-7, -1e-7]], peak: Math.fround(1e-7) },
  ])("keeps the peak of every stretch so far ($name)", ({ stretches, peak }) => {
    const running = new RunningPeak();
    const arrays = stretches.map((values) => Float32Array.from(values));
    arrays.forEach((samples) => running.add(samples));
    expect(running.value).toBe(peak);
    expect(running.value).toBe(peakAbs(arrays));
  });
});

/**
 * Four sources of half-second segments whose outputs change from call to call, so each segment's
 * share of the overlap-add shows in the stems.
 */
function changingModel(): SeparationModel {
  let call = 0;
  return {
    sources: ["drums", "bass", "other", "vocals"],
    samplerate: 44100,
    segment: 0.5,
    validLength: () => 22_050,
    async forward(mix, spec) {
      call++;
      const outX = zeros([1, 4, ...spec.shape.slice(1)]);
      for (let i = 0; i < outX.data.length; i++) {
        outX.data[i] = spec.data[i % spec.data.length] * ((call + i) % 3) * 0.2;
      }
      const outXt = zeros([1, 4, ...mix.shape.slice(1)]);
      for (let i = 0; i < outXt.data.length; i++) {
        outXt.data[i] = 0.3 * mix.data[i % mix.data.length] * call + 0.1 * Math.sin(i * call);
      }
      return { outX, outXt };
    },
  };
}

// Give the real encoder and the transforms room on a busy machine.
describe("stems encoded stretch by stretch", { timeout: 120_000 }, () => {
  let Encoder: LameEncoderClass;
  beforeAll(async () => {
    Encoder = await realEncoderClass();
  }, 60_000);

  it.each([1, 16_537, 120_001])(
    "give the same MP3 bytes as the whole separated stems for %d samples",
    async (frames) => {
      const song = [tone(frames, 7), tone(frames, 11)];
      // As before: the whole stems in floats, each encoded at once.
      const whole = await applyModel(accompanimentAndVocals(changingModel()), {
        channelData: song,
        sampleRate: 44100,
      });
      const expected = ["accompaniment", "vocals"].map((name) => {
        const channels = whole.get(name)!.channelData;
        return { bytes: joined(encodeBlocks(new Encoder(2, 44100, 320), channels)), channels };
      });
      // As now: each finished stretch written on at once.
      const writers = [0, 1].map(() => new StemMp3Writer(new Encoder(2, 44100, 320)));
      const parts: Uint8Array[][] = [[], []];
      const starts: number[] = [];
      await overlapAddStretches(
        accompanimentAndVocals(changingModel()),
        songInMemory(song),
        undefined,
        0.25,
        ({ data, shape }, start) => {
          starts.push(start);
          const n = shape[3];
          writers.forEach((writer, s) => {
            const row = (c: number) => data.subarray((2 * s + c) * n, (2 * s + c + 1) * n);
            writer.write(row(0), row(1));
            parts[s].push(writer.take().slice());
          });
        },
      );
      writers.forEach((writer, s) => {
        writer.finish();
        parts[s].push(writer.take().slice());
        expect(joined(parts[s])).toEqual(expected[s].bytes);
        expect(writer.peak.value).toBe(peakAbs(expected[s].channels));
      });
      expect(expected[0].bytes.length).toBeGreaterThan(0);
      // A stretch per segment, a stride (16,537) apart.
      expect(starts).toEqual(
        Array.from({ length: Math.ceil(frames / 16_537) }, (_, i) => i * 16_537),
      );
    },
  );
});
