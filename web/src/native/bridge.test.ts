import { afterEach, describe, expect, it, vi } from "vitest";
import { readNativeFile } from "./bridge";

afterEach(() => {
  delete window.__LUMARO__;
  vi.unstubAllGlobals();
});

const convertFileSrc = (path: string) => "asset://localhost/" + encodeURIComponent(path);

async function rejection(reading: Promise<unknown>): Promise<unknown> {
  try {
    await reading;
  } catch (error) {
    return error;
  }
  return "resolved";
}

describe("readNativeFile", () => {
  it.each<{ range?: { offset: number; length?: number }; args: unknown[] }>([
    { args: ["/data/a.wav"] },
    { range: { offset: 10, length: 20 }, args: ["/data/a.wav", 10, 20] },
    { range: { offset: 10 }, args: ["/data/a.wav", 10, undefined] },
  ])("hands $args to the program's read function", async ({ range, args }) => {
    const readFile = vi.fn(async () => new Uint8Array([1, 2, 3]));
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    window.__LUMARO__ = { core: { readFile, convertFileSrc } };
    expect(await readNativeFile("/data/a.wav", range)).toEqual(new Uint8Array([1, 2, 3]));
    expect(readFile).toHaveBeenCalledWith(...args);
    expect(fetch).not.toHaveBeenCalled();
  });

  it.each<{ range?: { offset: number; length?: number }; header?: string }>([
    {},
    { range: { offset: 10, length: 20 }, header: "bytes=10-29" },
    { range: { offset: 7 }, header: "bytes=7-" },
  ])("without the read function fetches the asset address, Range $header", async (c) => {
    const fetch = vi.fn(async () => new Response(new Uint8Array([4, 5])));
    vi.stubGlobal("fetch", fetch);
    window.__LUMARO__ = { core: { convertFileSrc } };
    expect(await readNativeFile("/data/b c.wav", c.range)).toEqual(new Uint8Array([4, 5]));
    expect(fetch).toHaveBeenCalledWith("asset://localhost/%2Fdata%2Fb%20c.wav", {
      headers: c.header ? { Range: c.header } : {},
    });
  });

  it("rejects with the scheme's text, an empty range reads nothing, no bridge is refused", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("asset outside the allowed folders", { status: 403 })),
    );
    window.__LUMARO__ = { core: { convertFileSrc } };
    expect(await rejection(readNativeFile("/etc/passwd"))).toBe(
      "asset outside the allowed folders",
    );
    expect(await readNativeFile("/data/a.wav", { offset: 5, length: 0 })).toEqual(new Uint8Array());
    delete window.__LUMARO__;
    expect(await rejection(readNativeFile("/data/a.wav"))).toBe("asset 协议不可用");
  });
});
