// @vitest-environment node
import { beforeAll, describe, expect, it } from "vitest";
import { realEncoderClass } from "./testSupport/realLameEncoder";
import {
  encodeBlocks,
  MP3_BLOCK_SAMPLES,
  fillPcm16,
  type LameEncoder,
  type LameEncoderClass,
} from "./mp3Blocks";

interface Call {
  left: number[];
  right?: number[];
}

function recordingEncoder() {
  const calls: Call[] = [];
  const encoder: LameEncoder = {
    encodeBuffer(left, right) {
      calls.push({ left: Array.from(left), right: right ? Array.from(right) : undefined });
      return new Int8Array(calls.length % 2 === 0 ? 0 : 3).fill(calls.length);
    },
    flush: () => new Int8Array([9, 9]),
  };
  return { encoder, calls };
}

describe("encodeBlocks", () => {
  it.each([
    { frames: MP3_BLOCK_SAMPLES, sizes: [MP3_BLOCK_SAMPLES] },
    { frames: MP3_BLOCK_SAMPLES * 20, sizes: Array(20).fill(MP3_BLOCK_SAMPLES) },
    { frames: MP3_BLOCK_SAMPLES + 1, sizes: [MP3_BLOCK_SAMPLES, 1] },
    { frames: 0, sizes: [] },
  ])("$frames frames go to the encoder in blocks of $sizes.length", ({ frames, sizes }) => {
    const { encoder, calls } = recordingEncoder();
    const progress: number[] = [];
    encodeBlocks(encoder, [new Float32Array(frames)], (f) => progress.push(f));
    expect(calls.map((c) => c.left.length)).toEqual(sizes);
    expect(progress).toHaveLength(sizes.length);
    if (sizes.length > 0) expect(progress.at(-1)).toBe(1);
    expect(progress.every((f, i) => i === 0 || f > progress[i - 1])).toBe(true);
  });

  it("keeps non-empty parts in order and ends with the flush", () => {
    const { encoder } = recordingEncoder();
    const parts = encodeBlocks(encoder, [new Float32Array(MP3_BLOCK_SAMPLES * 3)]);
    // Calls 1 and 3 return three bytes, call 2 nothing.
    expect(parts.map((p) => Array.from(p))).toEqual([
      [1, 1, 1],
      [3, 3, 3],
      [9, 9],
    ]);
  });

  it.each([
    { name: "one channel is mono", channels: 1, stereo: false },
    { name: "two channels are stereo", channels: 2, stereo: true },
    { name: "a third channel is ignored", channels: 3, stereo: true },
  ])("$name", ({ channels, stereo }) => {
    const { encoder, calls } = recordingEncoder();
    const data = Array.from({ length: channels }, (_, c) => new Float32Array(4).fill(c / 4));
    encodeBlocks(encoder, data);
    expect(calls[0].right !== undefined).toBe(stereo);
    if (stereo) expect(calls[0].right).toEqual(Array(4).fill(8192));
  });

  it("pads a shorter second channel with silence and cuts a longer one", () => {
    for (const rightLength of [2, 6]) {
      const { encoder, calls } = recordingEncoder();
      encodeBlocks(encoder, [
        new Float32Array(4).fill(0.5),
        new Float32Array(rightLength).fill(-1),
      ]);
      const expected = Array.from({ length: 4 }, (_, i) => (i < rightLength ? -32768 : 0));
      expect(calls[0].right).toEqual(expected);
    }
  });

  it.each([
    [1.5, 32767],
    [-1.5, -32768],
    [1, 32767],
    [-1, -32768],
    [NaN, 0],
    [Infinity, 0],
    [-Infinity, 0],
    [0.5 / 32767, 1],
    [-0.5 / 32768, 0],
    [-1.5 / 32768, -1],
  ])("sample %d becomes %d", (x, expected) => {
    const out = new Int16Array(3).fill(7);
    fillPcm16([x], 0, 1, out, 1);
    expect(Array.from(out)).toEqual([7, expected, 7]);
  });

  it("converts a stretch from an offset and pads past the source's end", () => {
    const source = Float32Array.of(0.5, -0.25, 2, NaN, -1);
    const out = new Int16Array(6).fill(7);
    fillPcm16(source, 2, 5, out, 1);
    expect(Array.from(out)).toEqual([7, 32767, 0, -32768, 0, 0]);
    fillPcm16(source, 9, 2, out, 0);
    expect(Array.from(out.subarray(0, 2))).toEqual([0, 0]);
  });
});

function frameHeaders(bytes: Uint8Array): { kbps: number; mono: boolean }[] {
  const kbpsTable = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320];
  const headers = [];
  let at = 0;
  while (at + 4 <= bytes.length && bytes[at] === 0xff && (bytes[at + 1] & 0xe0) === 0xe0) {
    const kbps = kbpsTable[bytes[at + 2] >> 4];
    const padding = (bytes[at + 2] >> 1) & 1;
    headers.push({ kbps, mono: bytes[at + 3] >> 6 === 3 });
    at += Math.floor((144000 * kbps) / 44100) + padding;
  }
  expect(at).toBe(bytes.length);
  return headers;
}

// Give the real encoder room on a busy machine.
describe("encodeBlocks with the real encoder", { timeout: 30_000 }, () => {
  let Encoder: LameEncoderClass;
  beforeAll(async () => {
    Encoder = await realEncoderClass();
  }, 60_000);
  const tone = (frames: number) =>
    Float32Array.from({ length: frames }, (_, i) => 0.5 * Math.sin(i / 9));
  const encode = (channels: Float32Array[], kbps: number) => {
    const parts = encodeBlocks(new Encoder(Math.min(2, channels.length), 44100, kbps), channels);
    const bytes = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (bytes.set(p, at), at + p.length), 0);
    return bytes;
  };

  it.each([320, 128])("writes whole constant-rate frames at %d kbit/s", (kbps) => {
    const frames = MP3_BLOCK_SAMPLES + 1;
    const headers = frameHeaders(encode([tone(frames), tone(frames)], kbps));
    expect(new Set(headers.map((h) => h.kbps))).toEqual(new Set([kbps]));
    expect(headers.every((h) => !h.mono)).toBe(true);
    // The samples plus the encoder's delay and padding, never a frame less than the audio.
    expect(headers.length * 1152).toBeGreaterThanOrEqual(frames);
    expect(headers.length * 1152).toBeLessThanOrEqual(frames + 3 * 1152);
  });

  it("gives the same bytes again from another encoder of the same module", () => {
    const samples = [tone(MP3_BLOCK_SAMPLES + 1), tone(MP3_BLOCK_SAMPLES + 1)];
    const first = encode(samples, 320);
    expect(first.length).toBeGreaterThan(50_000);
    expect(Buffer.compare(encode(samples, 320), first)).toBe(0);
  });

  it("writes a mono stream for one channel", () => {
    const headers = frameHeaders(encode([tone(10_000)], 128));
    expect(headers.length).toBeGreaterThan(8);
    expect(headers.every((h) => h.mono)).toBe(true);
  });
});
