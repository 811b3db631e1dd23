// The block loop of the MP3 writer, free of the worker so its arithmetic can be tested directly.
import { quantizeSample } from "./wav";

/** Samples per channel handed to the encoder at once: fifty frames of 1152 samples. */
export const MP3_BLOCK_SAMPLES = 1152 * 50;

/** What the LAME port offers: one instance encodes exactly one stream. */
export interface LameEncoder {
  encodeBuffer(left: Int16Array, right?: Int16Array): ArrayLike<number> & ArrayBufferView;
  flush(): ArrayLike<number> & ArrayBufferView;
}

export type LameEncoderClass = new (
  channels: number,
  sampleRate: number,
  kbps: number,
) => LameEncoder;

/** Non-finite samples are silence (infinities are not full scale); the rest as in the WAV writer. */
export function pcm16(x: number): number {
  return Number.isFinite(x) ? quantizeSample(x, 32768, 32767) : 0;
}

/** At most the first two channels; the first one's length is what gets encoded. */
export function chooseMp3Channels<T>(channels: readonly T[]): T[] {
  return channels.slice(0, 2);
}

function fillBlock(source: ArrayLike<number>, start: number, count: number, scratch: Int16Array) {
  for (let i = 0; i < count; i++) {
    const at = start + i;
    // A shorter second channel is padded with silence.
    scratch[i] = at < source.length ? pcm16(source[at]) : 0;
  }
}

function asBytes(view: ArrayBufferView): Uint8Array {
  return new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
}

/**
 * Encodes block by block into output parts (empty ones skipped), reporting the fraction done
 * after each block, then flushes.
 */
export function encodeBlocks(
  encoder: LameEncoder,
  channels: readonly ArrayLike<number>[],
  onProgress?: (fraction: number) => void,
): Uint8Array[] {
  const [left, right] = chooseMp3Channels(channels);
  const length = left.length;
  const scratchLeft = new Int16Array(MP3_BLOCK_SAMPLES);
  const scratchRight = right ? new Int16Array(MP3_BLOCK_SAMPLES) : null;
  const parts: Uint8Array[] = [];
  const keep = (bytes: ArrayBufferView) => {
    if (bytes.byteLength > 0) parts.push(asBytes(bytes));
  };
  for (let start = 0; start < length; start += MP3_BLOCK_SAMPLES) {
    const count = Math.min(MP3_BLOCK_SAMPLES, length - start);
    fillBlock(left, start, count, scratchLeft);
    const leftBlock = count === MP3_BLOCK_SAMPLES ? scratchLeft : scratchLeft.subarray(0, count);
    if (right && scratchRight) {
      fillBlock(right, start, count, scratchRight);
      const rightBlock =
        count === MP3_BLOCK_SAMPLES ? scratchRight : scratchRight.subarray(0, count);
      keep(encoder.encodeBuffer(leftBlock, rightBlock));
    } else {
      keep(encoder.encodeBuffer(leftBlock));
    }
    onProgress?.(Math.min(1, (start + count) / length));
  }
  keep(encoder.flush());
  return parts;
}
