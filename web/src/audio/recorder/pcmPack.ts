// Float samples to little-endian integer PCM. When `right` is the very array `left`, one
// channel is written; otherwise each frame holds left then right.

function toInt(v: number, negativeScale: number, positiveScale: number): number {
  if (Number.isNaN(v)) return 0;
  const c = v > 1 ? 1 : v < -1 ? -1 : v;
  // Nearest integer, exact halves upward.
  return Math.floor(c * (c < 0 ? negativeScale : positiveScale) + 0.5);
}

function pack(left: Float32Array, right: Float32Array, bytesPerSample: 2 | 3): Uint8Array {
  const channels = right === left ? 1 : 2;
  const out = new Uint8Array(left.length * channels * bytesPerSample);
  const negative = bytesPerSample === 2 ? 32768 : 8388608;
  const positive = negative - 1;
  let o = 0;
  for (let i = 0; i < left.length; i++) {
    for (let c = 0; c < channels; c++) {
      const value = toInt(c === 0 ? left[i] : right[i], negative, positive);
      out[o++] = value & 0xff;
      out[o++] = (value >> 8) & 0xff;
      if (bytesPerSample === 3) out[o++] = (value >> 16) & 0xff;
    }
  }
  return out;
}

export function packPcm16(left: Float32Array, right: Float32Array): Uint8Array {
  return pack(left, right, 2);
}

export function packPcm24(left: Float32Array, right: Float32Array): Uint8Array {
  return pack(left, right, 3);
}
