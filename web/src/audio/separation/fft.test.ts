import { describe, expect, it } from "vitest";
import { fft, hannWindow, ifft } from "./fft";

function naiveDft(re: number[], im: number[]) {
  const n = re.length;
  const out = { real: [] as number[], imag: [] as number[] };
  for (let k = 0; k < n; k++) {
    let sr = 0;
    let si = 0;
    for (let m = 0; m < n; m++) {
      const a = (-2 * Math.PI * k * m) / n;
      sr += re[m] * Math.cos(a) - im[m] * Math.sin(a);
      si += re[m] * Math.sin(a) + im[m] * Math.cos(a);
    }
    out.real.push(sr);
    out.imag.push(si);
  }
  return out;
}

describe("fft", () => {
  it.each([1, 2, 8, 64])("matches the plain DFT at size %d", (n) => {
    const re = Array.from({ length: n }, (_, i) => Math.sin(i * 1.3) + (i % 3));
    const im = Array.from({ length: n }, (_, i) => Math.cos(i * 0.7));
    const fast = fft(re, im);
    const slow = naiveDft(re, im);
    for (let k = 0; k < n; k++) {
      expect(fast.real[k]).toBeCloseTo(slow.real[k], 9);
      expect(fast.imag[k]).toBeCloseTo(slow.imag[k], 9);
    }
    // The inputs stay as they were, and the inverse brings them back.
    const back = ifft(fast.real, fast.imag);
    back.real.forEach((v, i) => expect(v).toBeCloseTo(re[i], 9));
    back.imag.forEach((v, i) => expect(v).toBeCloseTo(im[i], 9));
  });

  it.each([0, 3, 6, 100])("refuses size %d", (n) => {
    expect(() => fft(new Float64Array(n))).toThrow("FFT size must be power of 2");
  });

  it("uses the periodic Hann window", () => {
    const w = hannWindow(8);
    expect(w[0]).toBe(0);
    expect(w[4]).toBe(1);
    expect(w[7]).toBeGreaterThan(0);
    expect(w[1]).toBeCloseTo(w[7], 12);
  });
});
