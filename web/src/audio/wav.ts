// The page's PCM WAV writer: a 44-byte RIFF header followed by interleaved little-endian samples.

const HEADER_BYTES = 44;

export type WavBitDepth = 16 | 24;

function writeTag(view: DataView, offset: number, tag: string): void {
  for (let i = 0; i < tag.length; i++) view.setUint8(offset + i, tag.charCodeAt(i));
}

function writeHeader(
  view: DataView,
  sampleRate: number,
  channels: number,
  bitDepth: number,
  dataBytes: number,
): void {
  const bytesPerSample = bitDepth / 8;
  // DataView's 32-bit setters already keep the value modulo 2^32.
  writeTag(view, 0, "RIFF");
  view.setUint32(4, 36 + dataBytes, true);
  writeTag(view, 8, "WAVE");
  writeTag(view, 12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * channels * bytesPerSample, true);
  view.setUint16(32, channels * bytesPerSample, true);
  view.setUint16(34, bitDepth, true);
  writeTag(view, 36, "data");
  view.setUint32(40, dataBytes, true);
}

/** The 44 header bytes of a PCM WAV file; the caller appends its own samples. */
export function wavHeader(
  sampleRate: number,
  channels: number,
  bitDepth: number,
  dataBytes: number,
): ArrayBuffer {
  const header = new ArrayBuffer(HEADER_BYTES);
  writeHeader(new DataView(header), sampleRate, channels, bitDepth, dataBytes);
  return header;
}

/** Clamps to [-1, 1] and scales asymmetrically so both -1 and 1 reach the integer extremes. */
export function quantizeSample(
  value: number,
  negativeScale: number,
  positiveScale: number,
): number {
  if (Number.isNaN(value)) return 0;
  const clamped = Math.min(1, Math.max(-1, value));
  return Math.round(clamped * (clamped < 0 ? negativeScale : positiveScale));
}

/** The header and the interleaved 16- or 24-bit samples as bytes. */
export function encodeWavBytes(
  channels: readonly ArrayLike<number>[],
  sampleRate: number,
  bitDepth: WavBitDepth = 16,
): Uint8Array<ArrayBuffer> {
  if (channels.length === 0) throw new Error("没有可写入的声道数据");
  const frames = channels[0].length;
  const bytesPerSample = bitDepth / 8;
  const dataBytes = frames * channels.length * bytesPerSample;
  const bytes = new Uint8Array(HEADER_BYTES + dataBytes);
  const view = new DataView(bytes.buffer);
  writeHeader(view, sampleRate, channels.length, bitDepth, dataBytes);
  let offset = HEADER_BYTES;
  for (let frame = 0; frame < frames; frame++) {
    for (const channel of channels) {
      // A channel shorter than the first one is padded with silence.
      const value = frame < channel.length ? channel[frame] : 0;
      if (bytesPerSample === 2) {
        view.setInt16(offset, quantizeSample(value, 32768, 32767), true);
      } else {
        const sample = quantizeSample(value, 8388608, 8388607);
        bytes[offset] = sample & 0xff;
        bytes[offset + 1] = (sample >> 8) & 0xff;
        bytes[offset + 2] = (sample >> 16) & 0xff;
      }
      offset += bytesPerSample;
    }
  }
  return bytes;
}

/** A Blob of type "audio/wav" holding the header and the interleaved samples. */
export function encodeWav(
  channels: readonly ArrayLike<number>[],
  sampleRate: number,
  bitDepth: WavBitDepth = 16,
): Blob {
  return new Blob([encodeWavBytes(channels, sampleRate, bitDepth)], { type: "audio/wav" });
}
