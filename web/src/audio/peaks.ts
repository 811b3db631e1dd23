// Waveform summaries of decoded audio.

export interface MinMaxPeaks {
  min: Float32Array;
  max: Float32Array;
}

/** Frames inspected per column at most (about); longer columns are sampled with a stride. */
const FRAMES_PER_COLUMN = 2000;

/**
 * Per column the lowest and highest value of channel 0, or of the mean of channels 0 and 1,
 * sampled with a stride so a whole song is summarised at once.
 */
export function minMaxPeaks(buffer: AudioBuffer, buckets: number, columns: number): MinMaxPeaks {
  const count = Math.max(0, Math.floor(columns) || 0);
  const min = new Float32Array(count);
  const max = new Float32Array(count);
  const left = buffer.getChannelData(0);
  const right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : null;
  const length = left.length;
  const span = length / buckets;
  for (let j = 0; j < count; j++) {
    const a = Math.floor(j * span);
    const b = Math.min(length, Math.floor((j + 1) * span));
    const stride = Math.max(1, Math.floor((b - a) / FRAMES_PER_COLUMN));
    let low = 1;
    let high = -1;
    for (let f = a; f < b; f += stride) {
      const value = right ? (left[f] + right[f]) / 2 : left[f];
      if (value < low) low = value;
      if (value > high) high = value;
    }
    if (low <= high) {
      min[j] = low;
      max[j] = high;
    }
  }
  return { min, max };
}

/** Smallest divisor of the bar normalisation, so silence stays at zero. */
const PEAK_SCALE_FLOOR = 0.000001;

/** `count` bars in [0, 1]: the loudest absolute sample of each stretch, scaled to the loudest bar. */
export function barPeaks(samples: Float32Array, count: number): number[] {
  const bars = Math.max(0, Math.floor(count) || 0);
  const n = samples.length;
  const step = Math.max(1, Math.floor(n / bars));
  const peaks = new Array<number>(bars).fill(0);
  let loudest = 0;
  for (let k = 0; k < bars; k++) {
    const end = Math.min(n, k * step + step);
    let peak = 0;
    for (let i = k * step; i < end; i++) {
      const value = Math.abs(samples[i]);
      if (value > peak) peak = value;
    }
    peaks[k] = peak;
    if (peak > loudest) loudest = peak;
  }
  const scale = Math.max(loudest, PEAK_SCALE_FLOOR);
  return peaks.map((peak) => peak / scale);
}
