// Centred, reflect-padded, normalised short-time Fourier transform and its inverse, and the
// model's spectrogram input and spectral output around them.
import { fftInPlace, hannWindow } from "./fft";
import {
  lastAxis,
  padComplex,
  reflectPad,
  sizeOf,
  zeros,
  type ComplexTensor,
  type FloatTensor,
} from "./tensors";

export const N_FFT = 4096;
export const HOP = 1024;
/** Spectrogram edge pad: floor(hop / 2) × 3. */
export const SPEC_PAD = (HOP / 2) * 3;

/** [..., L] → complex [..., n_fft / 2 + 1, frames], frame index fastest. */
export function stft(x: FloatTensor, nFft: number, hop: number): ComplexTensor {
  const half = Math.floor(nFft / 2);
  const padded = reflectPad(x, half, half);
  const paddedLength = lastAxis(padded);
  const rows = lastAxis(x) === 0 ? 0 : x.data.length / lastAxis(x);
  const frames = Math.floor((paddedLength - nFft) / hop) + 1;
  const bins = half + 1;
  const shape = [...x.shape.slice(0, -1), bins, frames];
  const real = zeros(shape);
  const imag = zeros([...shape]);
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

/** Complex [..., bins, frames] → [..., length]; n_fft = 2 × bins − 2. */
export function istft(z: ComplexTensor, hop: number, length: number): FloatTensor {
  const shape = z.real.shape;
  const [bins, frames] = shape.slice(-2);
  const nFft = 2 * bins - 2;
  const rows = sizeOf(shape.slice(0, -2));
  const out = zeros([...shape.slice(0, -2), length]);
  const window = hannWindow(nFft);
  const scale = Math.sqrt(nFft);
  const re = new Float64Array(nFft);
  const im = new Float64Array(nFft);
  const sum = new Float64Array(length);
  const windowSum = new Float64Array(length);
  for (let r = 0; r < rows; r++) {
    sum.fill(0);
    windowSum.fill(0);
    for (let f = 0; f < frames; f++) {
      // The conjugated spectrum, so the forward transform gives the inverse (scaled by n).
      for (let k = 0; k < bins; k++) {
        const at = (r * bins + k) * frames + f;
        re[k] = z.real.data[at];
        im[k] = -z.imag.data[at];
      }
      for (let k = bins; k < nFft; k++) {
        re[k] = re[nFft - k];
        im[k] = -im[nFft - k];
      }
      fftInPlace(re, im);
      const start = f * hop - nFft / 2;
      for (let k = 0; k < nFft; k++) {
        const p = start + k;
        if (p < 0 || p >= length) continue;
        sum[p] += (re[k] / nFft) * window[k] * scale;
        windowSum[p] += window[k] * window[k];
      }
    }
    const target = out.data.subarray(r * length, (r + 1) * length);
    for (let p = 0; p < length; p++) {
      target[p] = windowSum[p] > 1e-8 ? sum[p] / windowSum[p] : sum[p];
    }
  }
  return out;
}

/** The model's spectrogram input of a mix [1, C, L]: complex [1, C, 2048, ceil(L / 1024)]. */
export function spectrogram(mix: FloatTensor): ComplexTensor {
  const length = lastAxis(mix);
  const frames = Math.ceil(length / HOP);
  const right = SPEC_PAD + frames * HOP - length;
  const z = stft(reflectPad(mix, SPEC_PAD, right), N_FFT, HOP);
  // Drop the top bin and the two extra frames at each end.
  const [allBins, allFrames] = z.real.shape.slice(-2);
  const bins = allBins - 1;
  const crop = (t: FloatTensor): FloatTensor => {
    const lead = t.shape.slice(0, -2);
    const out = zeros([...lead, bins, frames]);
    const planes = sizeOf(lead);
    for (let p = 0; p < planes; p++) {
      for (let b = 0; b < bins; b++) {
        const from = (p * allBins + b) * allFrames + 2;
        out.data.set(t.data.subarray(from, from + frames), (p * bins + b) * frames);
      }
    }
    return out;
  };
  return { real: crop(z.real), imag: crop(z.imag) };
}

/** The model's spectral output [B, S, C, 2048, T] back to waveforms [B, S, C, n]. */
export function specToWave(z: ComplexTensor, n: number): FloatTensor {
  const full = padComplex(z, [0, 1], [2, 2]);
  const length = HOP * Math.ceil(n / HOP) + 2 * SPEC_PAD;
  const wave = istft(full, HOP, length);
  const rows = wave.data.length / length;
  const out = zeros([...wave.shape.slice(0, -1), n]);
  for (let r = 0; r < rows; r++) {
    const from = r * length + SPEC_PAD;
    out.data.set(wave.data.subarray(from, from + n), r * n);
  }
  return out;
}
