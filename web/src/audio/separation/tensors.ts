// Row-major float tensors (last axis fastest) and the shape work of the separation pipeline.
// Results go where `into` puts them: fresh arrays unless the caller reuses its own.

export interface FloatTensor {
  data: Float32Array;
  shape: number[];
}

export interface ComplexTensor {
  real: FloatTensor;
  imag: FloatTensor;
}

export function sizeOf(shape: readonly number[]): number {
  return shape.reduce((product, d) => product * d, 1);
}

export function zeros(shape: number[]): FloatTensor {
  return { data: new Float32Array(sizeOf(shape)), shape };
}

/** Zeros of the given shape: a new array, or one kept for this use. */
export type Allocate = (shape: number[]) => FloatTensor;

export interface ComplexAllocate {
  real: Allocate;
  imag: Allocate;
}

export const freshComplex: ComplexAllocate = { real: zeros, imag: zeros };

export function complexZeros(shape: number[], into: ComplexAllocate = freshComplex): ComplexTensor {
  return { real: into.real(shape), imag: into.imag([...shape]) };
}

/**
 * Frees an array's memory at once instead of at some later collection; the array is empty
 * afterwards. Engines without the means leave it to the collector.
 */
export function freeNow(array: ArrayBufferView): void {
  const buffer = array.buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer };
  buffer.transfer?.(0);
}

export function lastAxis(t: FloatTensor): number {
  return t.shape[t.shape.length - 1];
}

/** The tensor with a new last axis, every row mapped by `fill(source row, target row)`. */
function mapRows(
  t: FloatTensor,
  length: number,
  fill: (source: Float32Array, target: Float32Array) => void,
  into: Allocate,
): FloatTensor {
  const rowLength = lastAxis(t);
  const rows = rowLength === 0 ? sizeOf(t.shape.slice(0, -1)) : t.data.length / rowLength;
  const out = into([...t.shape.slice(0, -1), length]);
  for (let r = 0; r < rows; r++) {
    fill(
      t.data.subarray(r * rowLength, (r + 1) * rowLength),
      out.data.subarray(r * length, (r + 1) * length),
    );
  }
  return out;
}

/**
 * Mirror padding of the last axis about the edge samples. A row no longer than the larger pad
 * first gets zeros inserted, which then take part in the mirror.
 */
export function reflectPad(
  t: FloatTensor,
  left: number,
  right: number,
  into: Allocate = zeros,
): FloatTensor {
  const length = lastAxis(t);
  const widest = Math.max(left, right);
  let extraLeft = 0;
  let extraRight = 0;
  if (length <= widest) {
    const extra = widest - length + 1;
    extraRight = Math.min(right, extra);
    extraLeft = extra - extraRight;
  }
  const a = left - extraLeft;
  const b = right - extraRight;
  const extended = length + extraLeft + extraRight;
  const row = new Float32Array(extended);
  const padded = mapRows(
    t,
    length + left + right,
    (source, target) => {
      row.fill(0);
      row.set(source, extraLeft);
      for (let p = 0; p < a; p++) target[p] = row[a - p];
      target.set(row, a);
      for (let q = 0; q < b; q++) target[a + extended + q] = row[extended - 2 - q];
    },
    into,
  );
  freeNow(row);
  return padded;
}

/** Zero padding of the last two axes: (before, after) of the second-to-last, then of the last. */
export function padComplex(
  z: ComplexTensor,
  [binsBefore, binsAfter]: [number, number],
  [framesBefore, framesAfter]: [number, number],
  into: ComplexAllocate = freshComplex,
): ComplexTensor {
  const pad = (t: FloatTensor, allocate: Allocate): FloatTensor => {
    const lead = t.shape.slice(0, -2);
    const [bins, frames] = t.shape.slice(-2);
    const outBins = bins + binsBefore + binsAfter;
    const outFrames = frames + framesBefore + framesAfter;
    const out = allocate([...lead, outBins, outFrames]);
    const planes = sizeOf(lead);
    for (let p = 0; p < planes; p++) {
      for (let f = 0; f < bins; f++) {
        const from = (p * bins + f) * frames;
        const to = (p * outBins + f + binsBefore) * outFrames + framesBefore;
        out.data.set(t.data.subarray(from, from + frames), to);
      }
    }
    return out;
  };
  return { real: pad(z.real, into.real), imag: pad(z.imag, into.imag) };
}

/** Cuts the last axis to n, taking the extra off both ends as `padded` put it there. */
export function centreTrim(t: FloatTensor, n: number, into: Allocate = zeros): FloatTensor {
  const delta = lastAxis(t) - n;
  if (delta === 0) return t;
  if (delta < 0) throw new Error(`tensor must be larger than reference. Delta is ${delta}.`);
  const front = Math.floor(delta / 2);
  return mapRows(t, n, (source, target) => target.set(source.subarray(front, front + n)), into);
}

export function addTensors(a: FloatTensor, b: FloatTensor, into: Allocate = zeros): FloatTensor {
  if (a.shape.length !== b.shape.length || a.shape.some((d, i) => d !== b.shape[i])) {
    throw new Error("Tensor shapes must match for addition");
  }
  const out = into([...a.shape]);
  for (let i = 0; i < out.data.length; i++) out.data[i] = a.data[i] + b.data[i];
  return out;
}

/** One channel-major array: the channel itself, a view when they already lie in a row, else a copy. */
export function joinChannels(channels: readonly Float32Array[]): Float32Array {
  if (channels.length === 1) return channels[0];
  const n = channels[0].length;
  const first = channels[0];
  const contiguous = channels.every(
    (c, i) =>
      c.buffer === first.buffer && c.length === n && c.byteOffset === first.byteOffset + i * n * 4,
  );
  if (contiguous) return new Float32Array(first.buffer, first.byteOffset, n * channels.length);
  const out = new Float32Array(n * channels.length);
  channels.forEach((c, i) => out.set(c.subarray(0, n), i * n));
  return out;
}
