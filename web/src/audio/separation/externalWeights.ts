// The model's large weights handed to the engine as external data lying in the model's own
// bytes. Given the whole file, the engine copies and parses it inside its own memory, which
// never shrinks again; given the graph alone, it copies each weight once, straight into place.

/** The name the graph gives the model's own bytes as the file holding its weights. */
export const WEIGHTS_FILE = "model-weights.bin";

/** Weights smaller than this stay in the graph. */
const SMALLEST_MOVED = 1024;

const GRAPH = 7;
const INITIALIZER = 5;
const RAW_DATA = 9;
const EXTERNAL_DATA = 13;
const DATA_LOCATION = 14;
const EXTERNAL = 1;
const VARINT = 0;
const FIXED64 = 1;
const LENGTH_DELIMITED = 2;
const FIXED32 = 5;

interface Field {
  number: number;
  wire: number;
  /** The whole field, tag included. */
  start: number;
  end: number;
  /** A length-delimited field's contents. */
  valueStart: number;
}

class Malformed extends Error {}

function readVarint(bytes: Uint8Array, at: number): [value: number, next: number] {
  let value = 0;
  let scale = 1;
  for (let i = at; i < bytes.length && i < at + 10; i++) {
    value += (bytes[i] & 0x7f) * scale;
    if (bytes[i] < 0x80) return [value, i + 1];
    scale *= 128;
  }
  throw new Malformed();
}

function fields(bytes: Uint8Array, start: number, end: number): Field[] {
  const found: Field[] = [];
  let at = start;
  while (at < end) {
    const [tag, afterTag] = readVarint(bytes, at);
    const wire = tag % 8;
    let valueStart = afterTag;
    let next: number;
    if (wire === VARINT) next = readVarint(bytes, afterTag)[1];
    else if (wire === FIXED64) next = afterTag + 8;
    else if (wire === FIXED32) next = afterTag + 4;
    else if (wire === LENGTH_DELIMITED) {
      const [length, afterLength] = readVarint(bytes, afterTag);
      valueStart = afterLength;
      next = afterLength + length;
    } else throw new Malformed();
    if (next > end) throw new Malformed();
    found.push({ number: Math.floor(tag / 8), wire, start: at, end: next, valueStart });
    at = next;
  }
  return found;
}

function varint(value: number): number[] {
  const out: number[] = [];
  while (value >= 0x80) {
    out.push((value % 0x80) | 0x80);
    value = Math.floor(value / 0x80);
  }
  out.push(value);
  return out;
}

const tagOf = (number: number, wire: number) => varint(number * 8 + wire);

function delimited(number: number, contents: Uint8Array): Uint8Array {
  return join([
    Uint8Array.from([...tagOf(number, LENGTH_DELIMITED), ...varint(contents.length)]),
    contents,
  ]);
}

function join(pieces: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}

function entry(key: string, value: string): Uint8Array {
  const text = new TextEncoder();
  return delimited(
    EXTERNAL_DATA,
    join([delimited(1, text.encode(key)), delimited(2, text.encode(value))]),
  );
}

/** The tensor pointing at its raw bytes where they lie in the file, or null to keep it as it is. */
function externalTensor(bytes: Uint8Array, tensor: Field): Uint8Array | null {
  const parts = fields(bytes, tensor.valueStart, tensor.end);
  const raw = parts.find((f) => f.number === RAW_DATA && f.wire === LENGTH_DELIMITED);
  if (!raw || raw.end - raw.valueStart < SMALLEST_MOVED) return null;
  if (parts.some((f) => f.number === DATA_LOCATION || f.number === EXTERNAL_DATA)) return null;
  const kept = parts.filter((f) => f !== raw).map((f) => bytes.subarray(f.start, f.end));
  return delimited(
    INITIALIZER,
    join([
      ...kept,
      entry("location", WEIGHTS_FILE),
      entry("offset", String(raw.valueStart)),
      entry("length", String(raw.end - raw.valueStart)),
      Uint8Array.from([...tagOf(DATA_LOCATION, VARINT), EXTERNAL]),
    ]),
  );
}

/**
 * The model's graph with its large initializers moved out to `WEIGHTS_FILE`, which is `bytes`
 * itself; null when the bytes are no model or have nothing to move.
 */
export function graphWithExternalWeights(bytes: Uint8Array): Uint8Array | null {
  try {
    let moved = 0;
    const pieces = fields(bytes, 0, bytes.length).map((top) => {
      if (top.number !== GRAPH || top.wire !== LENGTH_DELIMITED) {
        return bytes.subarray(top.start, top.end);
      }
      const graph = fields(bytes, top.valueStart, top.end).map((field) => {
        const external =
          field.number === INITIALIZER && field.wire === LENGTH_DELIMITED
            ? externalTensor(bytes, field)
            : null;
        if (external) moved++;
        return external ?? bytes.subarray(field.start, field.end);
      });
      return delimited(GRAPH, join(graph));
    });
    return moved > 0 ? join(pieces) : null;
  } catch (error) {
    if (error instanceof Malformed) return null;
    throw error;
  }
}
