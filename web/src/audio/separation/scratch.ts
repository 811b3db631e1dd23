// Buffers reused from one segment to the next. Every segment needs the same large arrays, and
// fresh ones for each left hundreds of megabytes for the collector to find between segments.
import { freshComplex, sizeOf, zeros, type Allocate, type ComplexAllocate } from "./tensors";

export interface Scratch {
  /** The buffer of one named use; its contents last until that use asks again. */
  tensor(name: string): Allocate;
  complex(name: string): ComplexAllocate;
  /** Zeros in double precision, kept like `tensor`. */
  wide(name: string, length: number): Float64Array;
}

/** New arrays every time, for results the caller keeps. */
export const NO_SCRATCH: Scratch = {
  tensor: () => zeros,
  complex: () => freshComplex,
  wide: (_, length) => new Float64Array(length),
};

/** Keeps one array per name, resized only when a shape needs a different size. */
export function reusedBuffers(): Scratch {
  const arrays = new Map<string, Float32Array>();
  const wideArrays = new Map<string, Float64Array>();
  const kept = <T extends Float32Array | Float64Array>(
    byName: Map<string, T>,
    name: string,
    size: number,
    make: (size: number) => T,
  ): T => {
    let data = byName.get(name);
    if (data?.length === size) data.fill(0);
    else {
      data = make(size);
      byName.set(name, data);
    }
    return data;
  };
  const tensor =
    (name: string): Allocate =>
    (shape) => ({
      data: kept(arrays, name, sizeOf(shape), (size) => new Float32Array(size)),
      shape,
    });
  return {
    tensor,
    complex: (name) => ({ real: tensor(`${name}.real`), imag: tensor(`${name}.imag`) }),
    wide: (name, length) => kept(wideArrays, name, length, (size) => new Float64Array(size)),
  };
}
