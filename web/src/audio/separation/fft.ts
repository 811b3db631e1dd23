// Radix-2 FFT over float arrays, the periodic Hann window, and the transforms the STFT uses.

function assertPowerOfTwo(n: number): void {
  if (n === 0 || (n & (n - 1)) !== 0) throw new Error("FFT size must be power of 2");
}

/** In place, unscaled: X[k] = Σ x[m]·e^(−2πi·km/n). The twiddle advances by multiplication. */
export function fftInPlace(re: Float64Array, im: Float64Array): void {
  const n = re.length;
  assertPowerOfTwo(n);
  for (let i = 0, j = 0; i < n - 1; i++) {
    if (i < j) {
      let t = re[i];
      re[i] = re[j];
      re[j] = t;
      t = im[i];
      im[i] = im[j];
      im[j] = t;
    }
    let m = n >> 1;
    while (m >= 1 && m <= j) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  for (let size = 2; size <= n; size <<= 1) {
    const half = size >> 1;
    const theta = (-2 * Math.PI) / size;
    const cos = Math.cos(theta);
    const sin = Math.sin(theta);
    for (let s = 0; s < n; s += size) {
      let wRe = 1;
      let wIm = 0;
      for (let k = 0; k < half; k++) {
        const a = s + k;
        const b = a + half;
        const tRe = wRe * re[b] - wIm * im[b];
        const tIm = wRe * im[b] + wIm * re[b];
        re[b] = re[a] - tRe;
        im[b] = im[a] - tIm;
        re[a] += tRe;
        im[a] += tIm;
        const next = wRe * cos - wIm * sin;
        wIm = wRe * sin + wIm * cos;
        wRe = next;
      }
    }
  }
}

export function fft(
  real: ArrayLike<number>,
  imag?: ArrayLike<number>,
): { real: Float64Array; imag: Float64Array } {
  assertPowerOfTwo(real.length);
  const re = Float64Array.from(real);
  const im = imag ? Float64Array.from(imag) : new Float64Array(real.length);
  fftInPlace(re, im);
  return { real: re, imag: im };
}

/** x[m] = (1/n)·Σ X[k]·e^(+2πi·km/n). */
export function ifft(
  real: ArrayLike<number>,
  imag: ArrayLike<number>,
): { real: Float64Array; imag: Float64Array } {
  const n = real.length;
  const negated = Float64Array.from(imag, (v) => -v);
  const out = fft(real, negated);
  for (let i = 0; i < n; i++) {
    out.real[i] /= n;
    out.imag[i] = -out.imag[i] / n;
  }
  return out;
}

/** Periodic Hann window: w[0] = 0, w[n/2] = 1, no second zero at the end. */
export function hannWindow(n: number): Float64Array {
  return Float64Array.from({ length: n }, (_, i) => 0.5 * (1 - Math.cos((2 * Math.PI * i) / n)));
}
