import { describe, expect, it } from "vitest";
import { encodeWav, encodeWavBytes, wavHeader } from "./wav";

function headerFields(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (offset: number) => String.fromCharCode(...bytes.subarray(offset, offset + 4));
  return {
    riff: tag(0),
    riffSize: view.getUint32(4, true),
    wave: tag(8),
    fmt: tag(12),
    fmtSize: view.getUint32(16, true),
    format: view.getUint16(20, true),
    channels: view.getUint16(22, true),
    sampleRate: view.getUint32(24, true),
    byteRate: view.getUint32(28, true),
    blockAlign: view.getUint16(32, true),
    bitsPerSample: view.getUint16(34, true),
    data: tag(36),
    dataBytes: view.getUint32(40, true),
  };
}

describe("wavHeader", () => {
  it.each([
    { rate: 44100, channels: 2, bits: 24, data: 600, byteRate: 264600, block: 6, riff: 636 },
    { rate: 48000, channels: 1, bits: 16, data: 0, byteRate: 96000, block: 2, riff: 36 },
    // 32-bit fields keep their value modulo 2^32.
    { rate: 8000, channels: 2, bits: 16, data: 2 ** 32 + 8, byteRate: 32000, block: 4, riff: 44 },
  ])("$channels ch, $bits bit at $rate Hz, $data data bytes", (c) => {
    const header = new Uint8Array(wavHeader(c.rate, c.channels, c.bits, c.data));
    expect(header.length).toBe(44);
    expect(headerFields(header)).toEqual({
      riff: "RIFF",
      riffSize: c.riff,
      wave: "WAVE",
      fmt: "fmt ",
      fmtSize: 16,
      format: 1,
      channels: c.channels,
      sampleRate: c.rate,
      byteRate: c.byteRate,
      blockAlign: c.block,
      bitsPerSample: c.bits,
      data: "data",
      dataBytes: c.data % 2 ** 32,
    });
  });
});

describe("encodeWav", () => {
  it("writes a bare header for a channel without frames", () => {
    const bytes = encodeWavBytes([new Float32Array(0)], 44100);
    expect(bytes.length).toBe(44);
    expect(headerFields(bytes)).toMatchObject({ riffSize: 36, dataBytes: 0, channels: 1 });
  });

  it("matches the header of wavHeader", () => {
    const bytes = encodeWavBytes([new Float32Array(5), new Float32Array(5)], 22050, 24);
    expect(bytes.subarray(0, 44)).toEqual(new Uint8Array(wavHeader(22050, 2, 24, 30)));
    expect(bytes.length).toBe(44 + 30);
  });

  it.each([
    [1.0, 32767],
    [1.5, 32767],
    [0.5, 16384],
    [-0.5, -16384],
    [-1.0, -32768],
    [-2.0, -32768],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 32767],
    // Halves round toward positive infinity: -2.5 -> -2, 2.5 -> 3.
    [-2.5 / 32768, -2],
    [2.5 / 32767, 3],
  ])("16-bit %d -> %d", (value, expected) => {
    const bytes = encodeWavBytes([[value]], 8000);
    expect(new DataView(bytes.buffer).getInt16(44, true)).toBe(expected);
  });

  it.each([
    [1.0, [0xff, 0xff, 0x7f]],
    [-1.0, [0x00, 0x00, 0x80]],
    [0.5, [0x00, 0x00, 0x40]],
    [-2.5 / 8388608, [0xfe, 0xff, 0xff]],
    [Number.NaN, [0, 0, 0]],
  ])("24-bit %d -> bytes %j", (value, expected) => {
    const bytes = encodeWavBytes([[value]], 8000, 24);
    expect(Array.from(bytes.subarray(44))).toEqual(expected);
  });

  it("interleaves frame by frame and pads a short channel with silence", () => {
    const bytes = encodeWavBytes([[0.5, -0.5, 1], [-1]], 8000);
    const view = new DataView(bytes.buffer);
    const samples = Array.from({ length: 6 }, (_, i) => view.getInt16(44 + 2 * i, true));
    expect(samples).toEqual([16384, -32768, -16384, 0, 32767, 0]);
    expect(headerFields(bytes)).toMatchObject({ channels: 2, dataBytes: 12, blockAlign: 4 });
  });

  it("refuses an empty channel list", () => {
    expect(() => encodeWav([], 44100)).toThrow("没有可写入的声道数据");
  });

  it("returns an audio/wav Blob of the encoded bytes", async () => {
    const blob = encodeWav([[0.25, -0.25]], 16000);
    expect(blob.type).toBe("audio/wav");
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(
      encodeWavBytes([[0.25, -0.25]], 16000),
    );
  });
});
