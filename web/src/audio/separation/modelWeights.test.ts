import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readModelBody, storeCachedWeights } from "./modelWeights";

/** A reply whose body comes as the given pieces, each in a buffer of its own. */
function reply(pieces: Uint8Array[], length?: number): Response {
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      pieces.forEach((piece) => controller.enqueue(piece));
      controller.close();
    },
  });
  const headers = length === undefined ? undefined : { "content-length": String(length) };
  return new Response(body, { headers });
}

const pieceOf = (from: number, count: number) =>
  Uint8Array.from({ length: count }, (_, i) => (from + i) % 251);

describe("reading the model's body", () => {
  // Node has no ArrayBuffer.prototype.transfer; this one detaches as the engine's does.
  const proto = ArrayBuffer.prototype as ArrayBuffer & { transfer?: unknown };
  beforeEach(() => {
    proto.transfer = function (this: ArrayBuffer) {
      structuredClone(this, { transfer: [this] });
      return new ArrayBuffer(0);
    };
  });
  afterEach(() => {
    delete proto.transfer;
  });

  it.each([
    { case: "with its length", length: 7000 },
    { case: "without a length", length: undefined },
  ])("gives the bytes in order and frees each piece once copied ($case)", async ({ length }) => {
    const pieces = [pieceOf(0, 3000), pieceOf(3000, 2500), pieceOf(5500, 1500)];
    const bytes = await readModelBody(reply(pieces, length));
    expect(bytes).toEqual(pieceOf(0, 7000));
    expect(pieces.map((piece) => piece.byteLength)).toEqual([0, 0, 0]);
  });

  it("leaves a piece that shares its buffer with other data", async () => {
    const shared = pieceOf(0, 4000);
    const pieces = [shared.subarray(0, 2000), shared.subarray(2000)];
    const bytes = await readModelBody(reply(pieces, 4000));
    expect(bytes).toEqual(pieceOf(0, 4000));
    expect(shared.byteLength).toBe(4000);
  });
});

describe("caching the model", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it("hands the cache copies, so the pieces it holds keep nothing of the model's buffer", async () => {
    const pieces: Uint8Array[] = [];
    vi.stubGlobal("caches", {
      open: async () => ({
        put: async (_key: string, value: Response) => {
          const reader = value.body!.getReader();
          for (;;) {
            const { done, value: piece } = await reader.read();
            if (done) break;
            pieces.push(piece);
          }
        },
      }),
    });
    const bytes = pieceOf(0, 2.5 * 1048576);
    await storeCachedWeights("/models/htdemucs.onnx", bytes, () => undefined);
    expect(pieces.map((piece) => piece.length)).toEqual([1048576, 1048576, 524288]);
    expect(pieces.some((piece) => piece.buffer === bytes.buffer)).toBe(false);
    const stored = new Uint8Array(bytes.length);
    pieces.reduce((at, piece) => (stored.set(piece, at), at + piece.length), 0);
    // Compared by index: a deep equality of megabytes takes the matcher many seconds.
    expect(stored.findIndex((value, i) => value !== bytes[i])).toBe(-1);
  });
});
