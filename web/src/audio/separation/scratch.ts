// Buffers of a segment's stages, kept by name: one that is kept is reused by the next segment,
// one whose stage is over is freed at once. Arrays left to the collector instead came to hundreds
// of megabytes between segments.
import {
  freeNow,
  freshComplex,
  sizeOf,
  zeros,
  type Allocate,
  type ComplexAllocate,
} from "./tensors";

export interface Scratch {
  /** The buffer of one named use; its contents last until that use asks again. */
  tensor(name: string): Allocate;
  complex(name: string): ComplexAllocate;
  /**
   * Frees the buffers of uses whose stage of the segment is over, so that each stage's buffers
   * are not held through the others; a later ask makes them anew. A complex use's name frees
   * both its parts.
   */
  release(...names: string[]): void;
}

/** New arrays every time, for results the caller keeps. */
export const NO_SCRATCH: Scratch = {
  tensor: () => zeros,
  complex: () => freshComplex,
  release: () => undefined,
};

/** Keeps one array per name, resized only when a shape needs a different size. */
export function reusedBuffers(): Scratch {
  const arrays = new Map<string, Float32Array>();
  const tensor =
    (name: string): Allocate =>
    (shape) => {
      const size = sizeOf(shape);
      let data = arrays.get(name);
      if (data?.length === size) data.fill(0);
      else {
        data = new Float32Array(size);
        arrays.set(name, data);
      }
      return { data, shape };
    };
  return {
    tensor,
    complex: (name) => ({ real: tensor(`${name}.real`), imag: tensor(`${name}.imag`) }),
    release(...names) {
      for (const name of names.flatMap((n) => [n, `${n}.real`, `${n}.imag`])) {
        const data = arrays.get(name);
        if (data) freeNow(data);
        arrays.delete(name);
      }
    },
  };
}
