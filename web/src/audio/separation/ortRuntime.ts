// The inference runtime, loaded by address from the page's own files (copied from its npm
// package at build time) and configured once: single-threaded, code files from "/ort/".

/** The part of the runtime's module this program uses. */
export interface OrtTensor {
  data: unknown;
  dims: readonly number[];
}

export interface OrtSession {
  inputNames: readonly string[];
  outputNames: readonly string[];
  run(feeds: Record<string, OrtTensor>): Promise<Record<string, OrtTensor>>;
}

export interface OrtModule {
  env: { wasm: { wasmPaths?: unknown; numThreads?: number } };
  InferenceSession: {
    create(
      model: Uint8Array,
      options: {
        executionProviders: string[];
        /** Files the model's graph names as holding its weights. */
        externalData?: { path: string; data: Uint8Array }[];
      },
    ): Promise<OrtSession>;
  };
  Tensor: new (type: "float32", data: Float32Array, dims: readonly number[]) => OrtTensor;
}

export const ORT_URL = "/ort/ort.wasm.bundle.min.js?url";

export function loadOrt(): Promise<OrtModule> {
  return import(/* @vite-ignore */ ORT_URL) as Promise<OrtModule>;
}

let runtime: Promise<OrtModule> | null = null;

/** The one shared import; a failed import stays failed for the life of the page. */
export function getOrtRuntime(): Promise<OrtModule> {
  runtime ??= loadOrt().then((ort) => {
    ort.env.wasm.wasmPaths = "/ort/";
    ort.env.wasm.numThreads = 1;
    return ort;
  });
  return runtime;
}
