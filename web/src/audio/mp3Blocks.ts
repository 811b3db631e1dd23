// The block loop of the MP3 writer, free of the worker so its arithmetic can be tested directly.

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

/** At most the first two channels; the first one's length is what gets encoded. */
export function chooseMp3Channels<T>(channels: readonly T[]): T[] {
  return channels.slice(0, 2);
}

/**
 * Converts source[start, start + count) to signed 16 bits into target from targetStart:
 * clamped to [-1, 1], scaled by 32768 below zero and 32767 above, rounded with halves upward;
 * non-finite samples are silence (infinities are not full scale), and so are positions past the
 * source's end (a shorter second channel is padded).
 */
export function fillPcm16(
  source: ArrayLike<number>,
  start: number,
  count: number,
  target: Int16Array,
  targetStart = 0,
): void {
  const end = Math.max(0, Math.min(count, source.length - start));
  for (let i = 0; i < end; i++) {
    const x = source[start + i];
    // One comparison pair lets the common sample through; NaN fails it as well.
    target[targetStart + i] =
      x >= -1 && x <= 1
        ? Math.round(x * (x < 0 ? 32768 : 32767))
        : x > 1 && x !== Infinity
          ? 32767
          : x < -1 && x !== -Infinity
            ? -32768
            : 0;
  }
  if (end < count) target.fill(0, targetStart + end, targetStart + count);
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
    fillPcm16(left, start, count, scratchLeft);
    const leftBlock = count === MP3_BLOCK_SAMPLES ? scratchLeft : scratchLeft.subarray(0, count);
    if (right && scratchRight) {
      fillPcm16(right, start, count, scratchRight);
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
