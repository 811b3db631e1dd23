import { afterEach, describe, expect, it, vi } from "vitest";
import { locate, nativeRangeReader } from "./fileTakePlayer";

const files = [
  { path: "/r/a.wav", bytes: 600 },
  { path: "/r/b.wav", bytes: 600 },
];

describe("locate", () => {
  it.each([
    [0, 100, { path: "/r/a.wav", start: 44, end: 144 }],
    [550, 100, { path: "/r/a.wav", start: 594, end: 644 }],
    [600, 100, { path: "/r/b.wav", start: 44, end: 144 }],
    [1150, 100, { path: "/r/b.wav", start: 594, end: 644 }],
    [1200, 100, null],
  ])("data byte %d, %d long, is read from %j", (offset, length, range) => {
    expect(locate(files, offset, length)).toEqual(range);
  });

  it("finds 2:30:00 of a 3-hour take in its sixth segment", () => {
    const segment = 518_400_000;
    const take = Array.from({ length: 6 }, (_, i) => ({
      path: `/r/rec-1-${i}.wav`,
      bytes: segment,
    }));
    const offset = 9000 * 48000 * 6;
    expect(locate(take, offset, 288000)).toEqual({
      path: "/r/rec-1-5.wav",
      start: 44,
      end: 288044,
    });
  });
});

describe("nativeRangeReader", () => {
  afterEach(() => {
    delete window.__LUMARO__;
  });

  it("reads [start, end) of the segment and names the segment when it cannot", async () => {
    const readFile = vi.fn(async () => new Uint8Array([9]));
    window.__LUMARO__ = { core: { readFile } };
    expect(await nativeRangeReader("/r/a.wav", 44, 144)).toEqual(new Uint8Array([9]));
    expect(readFile).toHaveBeenCalledWith("/r/a.wav", 44, 100);
    readFile.mockRejectedValue("asset not found");
    await expect(nativeRangeReader("/r/a.wav", 44, 144)).rejects.toBe("读取录音分段失败: /r/a.wav");
  });
});
