// Windows of the song along its last axis, padded with neighbouring samples, and the triangular
// weights of the overlap-add.
import { lastAxis, zeros, type Allocate, type FloatTensor } from "./tensors";

export class ChunkView {
  readonly length: number;

  constructor(
    readonly tensor: FloatTensor,
    readonly offset = 0,
    length?: number,
  ) {
    const total = lastAxis(tensor);
    if (offset < 0) throw new Error("offset must be >= 0");
    if (offset >= total) throw new Error("offset must be < totalLength");
    this.length = length === undefined ? total - offset : Math.min(total - offset, length);
  }

  /** The window widened to `target` samples about its centre: real context where the song has it. */
  padded(target: number, into: Allocate = zeros): FloatTensor {
    const delta = target - this.length;
    if (delta < 0) throw new Error("targetLength must be >= length");
    const total = lastAxis(this.tensor);
    const start = this.offset - Math.floor(delta / 2);
    const rows = this.tensor.data.length / total;
    const out = into([...this.tensor.shape.slice(0, -1), target]);
    const from = Math.max(0, start);
    const to = Math.min(total, start + target);
    for (let r = 0; r < rows; r++) {
      if (to > from) {
        out.data.set(
          this.tensor.data.subarray(r * total + from, r * total + to),
          r * target + from - start,
        );
      }
    }
    return out;
  }
}

/** Rising 1 … peak then falling, divided by the peak: the peak of 1 occurs once. */
export function segmentWeights(segmentLength: number): Float32Array {
  const middle = Math.floor(segmentLength / 2);
  const peak = middle + 1;
  const weights = new Float32Array(segmentLength);
  for (let t = 0; t < segmentLength; t++) {
    weights[t] = (t <= middle ? t + 1 : segmentLength - t) / peak;
  }
  return weights;
}
