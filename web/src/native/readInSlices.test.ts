import { describe, expect, it } from "vitest";
import { readInSlices } from "./readInSlices";

function patterned(size: number): Uint8Array {
  return Uint8Array.from({ length: size }, (_, i) => (i * 31 + 7) % 251);
}

/** A blob whose slices are recorded, and whose slice starting at `failAt` cannot be read. */
function recordingBlob(bytes: Uint8Array, failAt = -1, shortAt = -1) {
  const blob = new Blob([bytes as Uint8Array<ArrayBuffer>]);
  const ranges: [number, number][] = [];
  const slice = (start = 0, end = bytes.length) => {
    ranges.push([start, end]);
    const part = blob.slice(start, end);
    if (start === failAt)
      return { arrayBuffer: () => Promise.reject(new Error("设备已移除")) } as unknown as Blob;
    if (start === shortAt) return blob.slice(start, end - 1);
    return part;
  };
  return { file: { size: bytes.length, slice } as unknown as Blob, ranges };
}

describe("reading a file in slices", () => {
  it.each([
    { size: 0, slice: 256, reads: 0 },
    { size: 1, slice: 256, reads: 1 },
    { size: 255, slice: 256, reads: 1 },
    { size: 512, slice: 256, reads: 2 },
    { size: 1001, slice: 256, reads: 4 },
    { size: 70_001, slice: 4096, reads: 18 },
  ])("$size bytes in slices of $slice come back whole in $reads reads", async (c) => {
    const bytes = patterned(c.size);
    const { file, ranges } = recordingBlob(bytes);
    const read = await readInSlices(file, c.slice);
    expect(read).toEqual(bytes);
    expect(ranges).toHaveLength(c.reads);
    // Each slice starts where the one before ended and none reaches past the end.
    ranges.forEach(([start, end], k) => {
      expect(start).toBe(k * c.slice);
      expect(end).toBe(Math.min(start + c.slice, c.size));
    });
  });

  it("reads a real file the same way", async () => {
    const bytes = patterned(300_007);
    const read = await readInSlices(new File([bytes as Uint8Array<ArrayBuffer>], "a.mp3"), 65536);
    expect(read).toEqual(bytes);
  });

  it.each([
    { failAt: 0, text: "读取源文件失败（第 0 字节处）：设备已移除" },
    { failAt: 512, text: "读取源文件失败（第 512 字节处）：设备已移除" },
  ])("a slice that cannot be read at $failAt rejects with its offset", async ({ failAt, text }) => {
    const bytes = patterned(1001);
    const { file, ranges } = recordingBlob(bytes, failAt);
    await expect(readInSlices(file, 256)).rejects.toThrow(text);
    // Reading stops at the failing slice.
    expect(ranges.at(-1)?.[0]).toBe(failAt);
  });

  it("a slice shorter than asked for means the file changed", async () => {
    const { file } = recordingBlob(patterned(1001), -1, 768);
    await expect(readInSlices(file, 256)).rejects.toThrow(
      "读取源文件失败（第 768 字节处）：文件在读取时改变了",
    );
  });
});
