// The LAME encoder compiled to WebAssembly, behind the block loop's encoder interface: samples go
// into the module's memory and the frames it writes come back as copies.
import type { LameEncoder, LameEncoderClass } from "./mp3Blocks";
import { LAME_MISSING, LAME_MODULE_URL, LAME_SCRIPT_FAILED } from "./mp3Protocol";

/** What the WebAssembly build of LAME exports. */
export interface LameModule {
  HEAPU8: Uint8Array;
  _malloc(bytes: number): number;
  _free(pointer: number): void;
  _init_lame(channels: number, sampleRate: number, bitsPerSecond: number): number;
  _encode_samples(
    lame: number,
    left: number,
    right: number,
    samples: number,
    output: number,
    outputBytes: number,
  ): number;
  _flush_lame(lame: number, output: number, outputBytes: number): number;
  _close_lame(lame: number): void;
}

export type LameModuleFactory = () => Promise<LameModule>;

/** The room LAME asks for: 1.25 bytes per sample plus 7,200. */
function outputRoom(samples: number): number {
  return Math.ceil(1.25 * samples + 7200);
}

/** A growable block of the module's memory. */
class Region {
  pointer = 0;
  bytes = 0;
  constructor(private readonly module: LameModule) {}
  fit(bytes: number): number {
    if (bytes > this.bytes) {
      if (this.pointer) this.module._free(this.pointer);
      this.pointer = this.module._malloc(bytes);
      this.bytes = bytes;
    }
    return this.pointer;
  }
  release(): void {
    if (this.pointer) this.module._free(this.pointer);
    this.pointer = 0;
    this.bytes = 0;
  }
}

/** An encoder class over a loaded module; each instance encodes one stream and frees it at flush. */
export function wasmEncoderClass(module: LameModule): LameEncoderClass {
  return class WasmLameEncoder implements LameEncoder {
    private readonly lame: number;
    private readonly input = new Region(module);
    private readonly output = new Region(module);

    constructor(channels: number, sampleRate: number, kbps: number) {
      this.lame = module._init_lame(channels, sampleRate, kbps * 1000);
      if (!this.lame) throw new Error(`LAME refused ${channels} channels at ${sampleRate} Hz`);
    }

    encodeBuffer(left: Int16Array, right?: Int16Array): Uint8Array {
      const samples = left.length;
      const start = this.input.fit(samples * 2 * (right ? 2 : 1));
      // Views are taken after the allocation: growing the memory replaces its buffer.
      new Int16Array(module.HEAPU8.buffer, start, samples).set(left);
      const rightStart = right ? start + samples * 2 : start;
      if (right) new Int16Array(module.HEAPU8.buffer, rightStart, samples).set(right);
      const room = outputRoom(samples);
      const out = this.output.fit(room);
      const written = module._encode_samples(this.lame, start, rightStart, samples, out, room);
      if (written < 0) throw new Error(`LAME failed to encode (${written})`);
      return module.HEAPU8.slice(out, out + written);
    }

    flush(): Uint8Array {
      const room = outputRoom(0);
      const out = this.output.fit(room);
      const written = module._flush_lame(this.lame, out, room);
      const bytes = module.HEAPU8.slice(out, out + Math.max(0, written));
      module._close_lame(this.lame);
      this.input.release();
      this.output.release();
      return bytes;
    }
  };
}

/** The encoder could not be had at all, so no later call can have it either. */
export class EncoderMissing extends Error {}

/** The encoder class over the module the page serves. */
export async function loadEncoderClass(): Promise<LameEncoderClass> {
  let createModule: LameModuleFactory | undefined;
  try {
    ({ default: createModule } = await import(/* @vite-ignore */ LAME_MODULE_URL));
  } catch {
    throw new EncoderMissing(LAME_SCRIPT_FAILED);
  }
  try {
    return wasmEncoderClass(await createModule!());
  } catch {
    throw new EncoderMissing(LAME_MISSING);
  }
}

let sharedClass: Promise<LameEncoderClass> | null = null;

/**
 * The one encoder class of this worker: the module is compiled once and its optimised code
 * serves every later stream. A failed load is not kept, so a later call tries again.
 */
export function sharedEncoderClass(): Promise<LameEncoderClass> {
  sharedClass ??= loadEncoderClass().catch((error: unknown) => {
    sharedClass = null;
    throw error;
  });
  return sharedClass;
}
