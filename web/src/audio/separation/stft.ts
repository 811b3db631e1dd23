// Centred, reflect-padded, normalised short-time Fourier transform and its inverse, and the
// model's spectrogram input and spectral output around them.
import { fftInPlace, hannWindow } from "./fft";
import { NO_SCRATCH, type Scratch } from "./scratch";
import {
  complexZeros,
  lastAxis,
  reflectPad,
  sizeOf,
  zeros,
  type Allocate,
  type ComplexTensor,
  type FloatTensor,
} from "./tensors";

export const N_FFT = 4096;
export const HOP = 1024;
/** Spectrogram edge pad: floor(hop / 2) × 3. */
export const SPEC_PAD = (HOP / 2) * 3;

/** [..., L] → complex [..., n_fft / 2 + 1, frames], frame index fastest. */
export function stft(
  x: FloatTensor,
  nFft: number,
  hop: number,
  scratch: Scratch = NO_SCRATCH,
): ComplexTensor {
  const half = Math.floor(nFft / 2);
  const padded = reflectPad(x, half, half, scratch.tensor("stft.padded"));
  const paddedLength = lastAxis(padded);
  const rows = lastAxis(x) === 0 ? 0 : x.data.length / lastAxis(x);
  const frames = Math.floor((paddedLength - nFft) / hop) + 1;
  const bins = half + 1;
  const { real, imag } = complexZeros(
    [...x.shape.slice(0, -1), bins, frames],
    scratch.complex("stft"),
  );
  const window = hannWindow(nFft);
  const scale = 1 / Math.sqrt(nFft);
  const re = new Float64Array(nFft);
  const im = new Float64Array(nFft);
  for (let r = 0; r < rows; r++) {
    const row = padded.data.subarray(r * paddedLength, (r + 1) * paddedLength);
    for (let f = 0; f < frames; f++) {
      const start = f * hop;
      for (let k = 0; k < nFft; k++) re[k] = row[start + k] * window[k] * scale;
      im.fill(0);
      fftInPlace(re, im);
      for (let b = 0; b < bins; b++) {
        const at = (r * bins + b) * frames + f;
        real.data[at] = re[b];
        imag.data[at] = im[b];
      }
    }
  }
  return { real, imag };
}

/** Zero bins after a spectrum's last and zero frames around it, read as zeros without a copy. */
interface ZeroPad {
  binsAfter: number;
  framesBefore: number;
  framesAfter: number;
}

const NO_PAD: ZeroPad = { binsAfter: 0, framesBefore: 0, framesAfter: 0 };

/** Complex [..., bins, frames] → [..., length]; n_fft = 2 × bins − 2. */
export function istft(
  z: ComplexTensor,
  hop: number,
  length: number,
  into: Allocate = zeros,
): FloatTensor {
  return paddedIstft(z, NO_PAD, hop, length, into);
}

/**
 * `istft` of the spectrum with `pad` around it. Each sample is divided out as soon as no later
 * frame reaches it, so only a window of n_fft + 2 hops of sums is kept, and its window-square
 * sum is added up then, in the same frame order as the whole array would have it.
 */
function paddedIstft(
  z: ComplexTensor,
  pad: ZeroPad,
  hop: number,
  length: number,
  into: Allocate,
): FloatTensor {
  const shape = z.real.shape;
  const [storedBins, storedFrames] = shape.slice(-2);
  const bins = storedBins + pad.binsAfter;
  const frames = storedFrames + pad.framesBefore + pad.framesAfter;
  const nFft = 2 * bins - 2;
  const rows = sizeOf(shape.slice(0, -2));
  const out = into([...shape.slice(0, -2), length]);
  const window = hannWindow(nFft);
  const scale = Math.sqrt(nFft);
  const re = new Float64Array(nFft);
  const im = new Float64Array(nFft);
  const step = 2 * hop;
  // sums[i] belongs to sample low + i; a pair of frames reaches n_fft + hop samples from low.
  const sums = new Float64Array(Math.max(nFft + hop, step));
  const start = (f: number) => f * hop - nFft / 2;
  const windowSum = (p: number) => {
    let sum = 0;
    const last = Math.min(frames - 1, Math.floor((p + nFft / 2) / hop));
    for (let f = Math.max(0, Math.ceil((p + nFft / 2 - nFft + 1) / hop)); f <= last; f++) {
      const k = p - start(f);
      sum += window[k] * window[k];
    }
    return sum;
  };
  const stored = (r: number, k: number, f: number) => {
    const g = f - pad.framesBefore;
    return k < storedBins && g >= 0 && g < storedFrames
      ? (r * storedBins + k) * storedFrames + g
      : -1;
  };
  const valueAt = (part: FloatTensor, at: number) => (at < 0 ? 0 : part.data[at]);
  for (let r = 0; r < rows; r++) {
    const target = out.data.subarray(r * length, (r + 1) * length);
    let low = start(0);
    sums.fill(0);
    const divideUpTo = (end: number) => {
      for (let p = Math.max(0, low); p < Math.min(end, length); p++) {
        const sum = p - low < sums.length ? sums[p - low] : 0;
        const weight = windowSum(p);
        target[p] = weight > 1e-8 ? sum / weight : sum;
      }
    };
    const addFrame = (f: number, values: Float64Array, sign: number) => {
      const from = start(f);
      for (let k = Math.max(0, -from); k < nFft && from + k < length; k++) {
        sums[from + k - low] += ((sign * values[k]) / nFft) * window[k] * scale;
      }
    };
    // Two frames per transform: both outputs are real, so z = X_f + i·X_g gives y_f + i·y_g.
    for (let f = 0; f < frames; f += 2) {
      const paired = f + 1 < frames;
      for (let k = 0; k < bins; k++) {
        // The imaginary parts of the first and the last bin reach only the imaginary part of
        // a frame's inverse, which is dropped; leaving them out keeps the pair apart.
        const edge = k === 0 || k === bins - 1;
        const atF = stored(r, k, f);
        const atG = paired ? stored(r, k, f + 1) : -1;
        const fRe = valueAt(z.real, atF);
        const fIm = edge ? 0 : valueAt(z.imag, atF);
        const gRe = valueAt(z.real, atG);
        const gIm = edge ? 0 : valueAt(z.imag, atG);
        // Conjugated, so the forward transform gives the inverse (scaled by n).
        re[k] = fRe - gIm;
        im[k] = -(fIm + gRe);
        if (k > 0 && k < nFft - k) {
          // Bin n − k holds conj(X_f) + i·conj(X_g), conjugated in turn.
          re[nFft - k] = fRe + gIm;
          im[nFft - k] = fIm - gRe;
        }
      }
      fftInPlace(re, im);
      addFrame(f, re, 1);
      if (paired) addFrame(f + 1, im, -1);
      // No later frame starts before the next pair.
      divideUpTo(low + step);
      sums.copyWithin(0, step);
      sums.fill(0, sums.length - step);
      low += step;
    }
    divideUpTo(length);
  }
  return out;
}

/**
 * The model's spectrogram input of a mix [1, C, L]: [1, 2C, 2048, ceil(L / 1024)], channel 2c
 * the real part of channel c and 2c + 1 its imaginary part. One channel is transformed at a
 * time, so besides the result only that channel's spectrum is held.
 */
export function spectrogram(mix: FloatTensor, scratch: Scratch = NO_SCRATCH): FloatTensor {
  const length = lastAxis(mix);
  const channels = mix.shape[mix.shape.length - 2];
  const rows = sizeOf(mix.shape.slice(0, -1));
  const frames = Math.ceil(length / HOP);
  const right = SPEC_PAD + frames * HOP - length;
  // The top bin and the two extra frames at each end are dropped.
  const bins = N_FFT / 2;
  const plane = bins * frames;
  const out = scratch.tensor("spectrogram")([
    ...mix.shape.slice(0, -2),
    2 * channels,
    bins,
    frames,
  ]);
  for (let r = 0; r < rows; r++) {
    const row = { data: mix.data.subarray(r * length, (r + 1) * length), shape: [1, length] };
    const z = stft(
      reflectPad(row, SPEC_PAD, right, scratch.tensor("spectrogram.padded")),
      N_FFT,
      HOP,
      scratch,
    );
    const allFrames = lastAxis(z.real);
    [z.real, z.imag].forEach((part, k) => {
      const target = out.data.subarray((2 * r + k) * plane, (2 * r + k + 1) * plane);
      for (let b = 0; b < bins; b++) {
        const from = b * allFrames + 2;
        target.set(part.data.subarray(from, from + frames), b * frames);
      }
    });
  }
  scratch.release("spectrogram.padded", "stft.padded", "stft");
  return out;
}

/**
 * The model's spectral output [B, S, 2C, 2048, T], channels paired as `spectrogram` gives them,
 * back to waveforms [B, S, C, n]. One channel's spectrum is inverted at a time, its padding
 * read as zeros.
 */
export function specToWave(
  packed: FloatTensor,
  n: number,
  scratch: Scratch = NO_SCRATCH,
): FloatTensor {
  const [bins, frames] = packed.shape.slice(-2);
  const lead = packed.shape.slice(0, -3);
  const channels = packed.shape[packed.shape.length - 3] / 2;
  const rows = sizeOf(lead) * channels;
  const plane = bins * frames;
  const length = HOP * Math.ceil(n / HOP) + 2 * SPEC_PAD;
  const out = scratch.tensor("specToWave")([...lead, channels, n]);
  const part = (index: number): FloatTensor => ({
    data: packed.data.subarray(index * plane, (index + 1) * plane),
    shape: [1, bins, frames],
  });
  // The dropped top bin and the two frames at each end come back as zeros.
  const pad = { binsAfter: 1, framesBefore: 2, framesAfter: 2 };
  for (let r = 0; r < rows; r++) {
    const z = { real: part(2 * r), imag: part(2 * r + 1) };
    const wave = paddedIstft(z, pad, HOP, length, scratch.tensor("specToWave.wave"));
    out.data.set(wave.data.subarray(SPEC_PAD, SPEC_PAD + n), r * n);
  }
  scratch.release("specToWave.wave");
  return out;
}
