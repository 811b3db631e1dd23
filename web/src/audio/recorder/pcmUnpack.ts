// Little-endian integer PCM back to float channels, for playing takes read from disk.

/** Splits whole interleaved frames of `bytes` into one Float32Array per channel. */
export function unpackPcm(
  bytes: Uint8Array,
  channels: 1 | 2,
  bitDepth: 16 | 24,
): Float32Array<ArrayBuffer>[] {
  const width = bitDepth === 16 ? 2 : 3;
  const frames = Math.floor(bytes.length / (width * channels));
  const out = Array.from({ length: channels }, () => new Float32Array(frames));
  const scale = bitDepth === 16 ? 32768 : 8388608;
  let o = 0;
  for (let f = 0; f < frames; f++) {
    for (let c = 0; c < channels; c++) {
      let v = bytes[o] | (bytes[o + 1] << 8);
      if (width === 3) v |= bytes[o + 2] << 16;
      const bits = width * 8;
      // Sign-extend from the sample's own width.
      v = (v << (32 - bits)) >> (32 - bits);
      out[c][f] = v / scale;
      o += width;
    }
  }
  return out;
}
