import { describe, expect, it } from "vitest";
import { fileWithBytes, isUnreadDroppedFile } from "./droppedFiles";

// A file as the desktop program's drop hands it over: empty itself, its bytes on request.
function droppedFile(text: string | Uint8Array): File {
  const bytes = typeof text === "string" ? new TextEncoder().encode(text) : text;
  const file = new File([], "入场.wav", { type: "audio/wav", lastModified: 1234 });
  return Object.defineProperties(file, {
    size: { value: bytes.length },
    arrayBuffer: { value: async () => bytes.slice().buffer },
    slice: {
      value: (from: number, to: number) => ({
        arrayBuffer: async () => bytes.slice(from, to).buffer,
      }),
    },
    [Symbol.for("lumaro.droppedFile")]: { value: true },
  });
}

describe("fileWithBytes", () => {
  it("reads a file larger than one slice whole, in order", async () => {
    const bytes = new Uint8Array(9 * 1024 * 1024 + 5).map((_, i) => (i * 7) % 251);
    const read = await fileWithBytes(droppedFile(bytes));
    const got = new Uint8Array(await read.arrayBuffer());
    expect(got.length).toBe(bytes.length);
    expect(got.findIndex((b, i) => b !== bytes[i])).toBe(-1);
  });

  it("reads a dropped file into a File of its own bytes, name, type and date", async () => {
    const dropped = droppedFile("RIFF data");
    expect(isUnreadDroppedFile(dropped)).toBe(true);
    const read = await fileWithBytes(dropped);
    expect(isUnreadDroppedFile(read)).toBe(false);
    expect([read.name, read.type, read.lastModified, read.size]).toEqual([
      "入场.wav",
      "audio/wav",
      1234,
      9,
    ]);
    // The bytes are the File's own now: a Blob made of it holds them.
    expect(await new Blob([read]).text()).toBe("RIFF data");
  });

  it("gives any other file back as it is", async () => {
    const file = new File(["x"], "a.mp3");
    expect(await fileWithBytes(file)).toBe(file);
  });
});
