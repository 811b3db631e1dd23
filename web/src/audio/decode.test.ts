import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { decodeAudioSmart, decodeWithNativeFallback } from "./decode";
import { setSharedAudioContext } from "./sharedContext";

type NativeOutcome = "ok" | "command fails" | "not ok" | "undecodable";

const NATIVE_WAV = "wav from the native decoder";
const WAV_URL = "asset://localhost/C%3A%5Ccache%5Cdec-1.wav";

/**
 * Every attempt in order: "web" (a decode of the Blob's bytes), "native" (the command), "fetch"
 * (of its output) and "wav" (a decode of the fetched output).
 */
let steps: string[];
let webDecodes: boolean;
let nativeOutcome: NativeOutcome;
let invokeArgs: unknown[];

const fakeContext = {
  state: "running",
  async decodeAudioData(bytes: ArrayBuffer) {
    const text = new TextDecoder().decode(bytes);
    steps.push(text === "song" ? "web" : "wav");
    if (text === NATIVE_WAV) return { from: "native" };
    if (text === "song" && webDecodes) return { from: "web" };
    throw new Error("web engine cannot decode");
  },
};

function installBridge(): void {
  window.__LUMARO__ = {
    core: {
      invoke: async (command: string, args: { data: Uint8Array }) => {
        steps.push("native");
        invokeArgs.push(command, new TextDecoder().decode(args.data));
        if (nativeOutcome === "command fails") throw "解码失败: 不支持的格式";
        return { wav_path: "C:\\cache\\dec-1.wav", duration_sec: 1 };
      },
      convertFileSrc: (path: string) => "asset://localhost/" + encodeURIComponent(path),
    },
  };
}

beforeEach(() => {
  steps = [];
  invokeArgs = [];
  webDecodes = true;
  nativeOutcome = "ok";
  setSharedAudioContext(fakeContext as unknown as AudioContext);
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      steps.push("fetch");
      expect(url).toBe(WAV_URL);
      if (nativeOutcome === "not ok") return new Response("gone", { status: 404 });
      return new Response(nativeOutcome === "undecodable" ? "junk" : NATIVE_WAV);
    }),
  );
});

afterEach(() => {
  delete window.__LUMARO__;
  vi.unstubAllGlobals();
});

const song = (type = "") => new Blob(["song"], { type });

async function outcome(decoding: Promise<unknown>): Promise<string> {
  try {
    return ((await decoding) as { from: string }).from;
  } catch (error) {
    return "error: " + (error instanceof Error ? error.message : String(error));
  }
}

describe("decodeWithNativeFallback", () => {
  it.each<{
    name: string;
    bridge: boolean;
    web: boolean;
    native: NativeOutcome;
    steps: string[];
    result: string;
  }>([
    {
      name: "web engine decodes",
      bridge: true,
      web: true,
      native: "ok",
      steps: ["web"],
      result: "web",
    },
    {
      name: "no bridge: the web error",
      bridge: false,
      web: false,
      native: "ok",
      steps: ["web"],
      result: "error: web engine cannot decode",
    },
    {
      name: "native decode",
      bridge: true,
      web: false,
      native: "ok",
      steps: ["web", "native", "fetch", "wav"],
      result: "native",
    },
    {
      name: "command error passes unchanged",
      bridge: true,
      web: false,
      native: "command fails",
      steps: ["web", "native"],
      result: "error: 解码失败: 不支持的格式",
    },
    {
      name: "output not fetchable",
      bridge: true,
      web: false,
      native: "not ok",
      steps: ["web", "native", "fetch"],
      result: "error: 读取内核解码输出失败",
    },
    {
      name: "output not decodable",
      bridge: true,
      web: false,
      native: "undecodable",
      steps: ["web", "native", "fetch", "wav"],
      result: "error: web engine cannot decode",
    },
  ])("$name", async (c) => {
    if (c.bridge) installBridge();
    webDecodes = c.web;
    nativeOutcome = c.native;
    expect(await outcome(decodeWithNativeFallback(song()))).toBe(c.result);
    expect(steps).toEqual(c.steps);
  });

  it("sends the Blob's bytes as data of decode_audio", async () => {
    installBridge();
    webDecodes = false;
    await decodeWithNativeFallback(song());
    expect(invokeArgs).toEqual(["decode_audio", "song"]);
  });

  it("reads the native output through the program's read function when it has one", async () => {
    installBridge();
    const readFile = vi.fn(async () => new TextEncoder().encode(NATIVE_WAV));
    window.__LUMARO__!.core!.readFile = readFile;
    webDecodes = false;
    expect(await outcome(decodeWithNativeFallback(song()))).toBe("native");
    expect(readFile).toHaveBeenCalledWith("C:\\cache\\dec-1.wav");
    expect(steps).toEqual(["web", "native", "wav"]);
    readFile.mockRejectedValue("asset not found");
    expect(await outcome(decodeWithNativeFallback(song()))).toBe("error: 读取内核解码输出失败");
  });

  it("needs both the command function and the converter", async () => {
    window.__LUMARO__ = { core: { invoke: vi.fn() } };
    webDecodes = false;
    expect(await outcome(decodeWithNativeFallback(song()))).toBe("error: web engine cannot decode");
    expect(steps).toEqual(["web"]);
  });
});

describe("decodeAudioSmart", () => {
  it.each<{
    name: string;
    bridge: boolean;
    hint: string;
    type?: string;
    web: boolean;
    native: NativeOutcome;
    steps: string[];
    result: string;
  }>([
    {
      name: "plain browser, flac: web only",
      bridge: false,
      hint: "audio/flac",
      web: true,
      native: "ok",
      steps: ["web"],
      result: "web",
    },
    {
      name: "plain browser, failure",
      bridge: false,
      hint: "",
      web: false,
      native: "ok",
      steps: ["web"],
      result: "error: web engine cannot decode",
    },
    {
      name: "friendly hint decodes in the web engine",
      bridge: true,
      hint: "song.mp3",
      web: true,
      native: "ok",
      steps: ["web"],
      result: "web",
    },
    {
      name: "friendly hint, web fails, native decodes",
      bridge: true,
      hint: "song.mp3",
      web: false,
      native: "ok",
      steps: ["web", "native", "fetch", "wav"],
      result: "native",
    },
    {
      name: "friendly hint, both fail: last web error",
      bridge: true,
      hint: "song.mp3",
      web: false,
      native: "not ok",
      steps: ["web", "native", "fetch", "web"],
      result: "error: web engine cannot decode",
    },
    {
      name: "unfriendly hint goes native first",
      bridge: true,
      hint: "C:\\a\\b.FLAC",
      web: true,
      native: "ok",
      steps: ["native", "fetch", "wav"],
      result: "native",
    },
    {
      name: "unfriendly hint, command error, web decodes",
      bridge: true,
      hint: "ogg",
      web: true,
      native: "command fails",
      steps: ["native", "web"],
      result: "web",
    },
    {
      name: "unfriendly hint, output undecodable, web decodes",
      bridge: true,
      hint: "x.opus",
      web: true,
      native: "undecodable",
      steps: ["native", "fetch", "wav", "web"],
      result: "web",
    },
    {
      name: "octet-stream hint defers to the Blob's type",
      bridge: true,
      hint: "application/octet-stream",
      type: "audio/flac",
      web: true,
      native: "ok",
      steps: ["native", "fetch", "wav"],
      result: "native",
    },
    {
      name: "hint wins over the Blob's type",
      bridge: true,
      hint: "song.wav",
      type: "audio/flac",
      web: true,
      native: "ok",
      steps: ["web"],
      result: "web",
    },
    {
      name: "cloud id hint counts as friendly",
      bridge: true,
      hint: "f3a9c2e1",
      web: true,
      native: "ok",
      steps: ["web"],
      result: "web",
    },
  ])("$name", async (c) => {
    if (c.bridge) installBridge();
    webDecodes = c.web;
    nativeOutcome = c.native;
    expect(await outcome(decodeAudioSmart(song(c.type), c.hint))).toBe(c.result);
    expect(steps).toEqual(c.steps);
  });
});

describe("bounded decoding", () => {
  it.each([
    ["decodeWithNativeFallback", () => decodeWithNativeFallback(new Blob([]))],
    ["decodeAudioSmart, friendly", () => decodeAudioSmart(new Blob([]), "a.mp3")],
    ["decodeAudioSmart, unfriendly", () => decodeAudioSmart(new Blob([]), "a.flac")],
  ])("%s: empty bytes fail at once without reaching either decoder", async (_name, decode) => {
    installBridge();
    expect(await outcome(decode())).toBe("error: 音频数据为空");
    expect(steps).toEqual([]);
  });

  it("an empty native output is not handed to the web engine", async () => {
    installBridge();
    webDecodes = false;
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(new Uint8Array(0))),
    );
    expect(await outcome(decodeWithNativeFallback(song()))).toBe("error: 音频数据为空");
    expect(steps).toEqual(["web", "native"]);
  });

  describe("a decode that never answers", () => {
    class FreshContext {
      static made: FreshContext[] = [];
      state = "running";
      readonly close = vi.fn(async () => {
        this.state = "closed";
      });
      constructor() {
        FreshContext.made.push(this);
      }
      async decodeAudioData() {
        return { from: "fresh context" };
      }
    }
    const stuck = {
      state: "running",
      close: vi.fn(async () => undefined),
      decodeAudioData: () => new Promise<never>(() => undefined),
    };

    beforeEach(() => {
      vi.useFakeTimers();
      FreshContext.made = [];
      stuck.close.mockClear();
      vi.stubGlobal("AudioContext", FreshContext);
      setSharedAudioContext(stuck as unknown as AudioContext);
    });
    afterEach(() => vi.useRealTimers());

    it("gives up after its time limit, and the next decode gets a new context", async () => {
      // 11 bytes: the limit is 10 s plus 1 s for the started MiB.
      const decoding = outcome(decodeWithNativeFallback(new Blob(["stuck bytes"])));
      await vi.advanceTimersByTimeAsync(10_999);
      let settled = false;
      void decoding.then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(await decoding).toBe("error: 音频解码超时");

      expect(await outcome(decodeWithNativeFallback(song()))).toBe("fresh context");
      expect(FreshContext.made).toHaveLength(1);
      // The player's own context may still be sounding: it is left open.
      expect(stuck.close).not.toHaveBeenCalled();
    });

    it("a stuck context made for decoding alone is closed when replaced", async () => {
      const { getSharedAudioContext } = await import("./sharedContext");
      // No open context registered: the one made on demand is the page's own, not the player's.
      setSharedAudioContext({ state: "closed" } as unknown as AudioContext);
      const own = getSharedAudioContext() as unknown as FreshContext;
      own.decodeAudioData = () => new Promise<never>(() => undefined) as never;
      const decoding = outcome(decodeWithNativeFallback(song()));
      await vi.advanceTimersByTimeAsync(11_000);
      expect(await decoding).toBe("error: 音频解码超时");
      expect(own.close).toHaveBeenCalledTimes(1);
      expect(getSharedAudioContext()).not.toBe(own);
    });

    it("in the desktop program the native decoder answers after the web engine gave up", async () => {
      installBridge();
      const decoding = outcome(decodeAudioSmart(song(), "song.mp3"));
      await vi.advanceTimersByTimeAsync(11_000);
      expect(await decoding).toBe("fresh context");
      expect(steps).toEqual(["native", "fetch"]);
    });
  });
});
