import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bufferOf } from "../../audio/testSupport/fakeAudioBuffer";
import { convertItem, resultBlob, type ConvertChoice } from "./convertItem";

const decode = vi.hoisted(() => vi.fn());
const toMp3 = vi.hoisted(() => vi.fn());
vi.mock("../../audio/decode", () => ({
  decodeWithNativeFallback: decode,
  EMPTY_AUDIO_TEXT: "音频数据为空",
}));
vi.mock("../../audio/mp3Export", () => ({ audioBufferToMp3: toMp3 }));

const sixChannels = () => bufferOf(48000, ...Array.from({ length: 6 }, (_, c) => [c / 10, 0]));

type NativeReply = { value: unknown } | { error: string };

function installDesktop(reply: NativeReply, fetchOk = true) {
  const invoke = vi.fn(async () => {
    if ("error" in reply) throw reply.error;
    return reply.value;
  });
  window.__LUMARO__ = { core: { invoke, convertFileSrc: (p: string) => "asset://localhost/" + p } };
  vi.stubGlobal(
    "fetch",
    vi.fn(async () =>
      fetchOk
        ? new Response(new Blob(["native"], { type: "audio/flac" }))
        : new Response(null, { status: 404 }),
    ),
  );
  return invoke;
}

beforeEach(() => {
  decode.mockResolvedValue(sixChannels());
  toMp3.mockImplementation(
    async (_b: AudioBuffer, kbps: number) => new Blob([`mp3@${kbps}`], { type: "audio/mpeg" }),
  );
});

afterEach(() => {
  delete window.__LUMARO__;
  vi.unstubAllGlobals();
  vi.clearAllMocks();
});

describe("keeping the format", () => {
  it.each([
    { name: "Song.MP3", out: "Song.mp3" },
    { name: "noext", out: "noext.mp3" },
  ])("$name is passed through as $out", async ({ name, out }) => {
    const invoke = installDesktop({ value: null });
    const file = new File(["raw"], name, { type: "audio/mpeg" });
    const result = await convertItem(file, "keep");
    expect(result).toEqual({ blob: file, name: out });
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe("in a plain browser", () => {
  it("a WAV keeps every decoded channel at the decoded rate", async () => {
    const result = await convertItem(new File(["x"], "six.ogg"), "wav");
    expect(result.name).toBe("six.wav");
    const header = new DataView(await result.blob.arrayBuffer());
    expect(header.getUint16(22, true)).toBe(6);
    expect(header.getUint32(24, true)).toBe(48000);
  });

  it.each([
    { choice: "mp3_320", kbps: 320 },
    { choice: "mp3_128", kbps: 128 },
    { choice: "flac", kbps: 320 },
  ] as const)("$choice becomes an MP3 at $kbps", async ({ choice, kbps }) => {
    const result = await convertItem(new File(["x"], "a.wav"), choice);
    expect(result.name).toBe("a.mp3");
    expect(await result.blob.text()).toBe(`mp3@${kbps}`);
  });

  it("an undecodable file fails with the engine's error", async () => {
    decode.mockRejectedValue(new Error("Unable to decode audio data"));
    await expect(convertItem(new File(["x"], "bad.mp3"), "wav")).rejects.toThrow(
      "Unable to decode audio data",
    );
  });
});

describe("a source with no audio in it", () => {
  const headerOnly = () => {
    const header = new DataView(new ArrayBuffer(44));
    [..."RIFF"].forEach((c, k) => header.setUint8(k, c.charCodeAt(0)));
    [..."WAVEfmt "].forEach((c, k) => header.setUint8(8 + k, c.charCodeAt(0)));
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);
    header.setUint16(22, 2, true);
    header.setUint32(24, 44100, true);
    header.setUint16(32, 4, true);
    [..."data"].forEach((c, k) => header.setUint8(36 + k, c.charCodeAt(0)));
    return new File([header.buffer], "只有头.wav");
  };
  it.each([
    ["empty", () => new File([], "空.mp3"), "音频数据为空"],
    ["a WAV header alone", headerOnly, "文件中没有音频数据"],
  ])("%s fails in either host without being converted", async (_what, source, message) => {
    const invoke = installDesktop({
      value: { out_path: "/cache/out-1.mp3", ext: "mp3", bytes: 6 },
    });
    await expect(convertItem(source(), "mp3_320")).rejects.toThrow(message);
    delete window.__LUMARO__;
    await expect(convertItem(source(), "wav")).rejects.toThrow(message);
    expect(invoke).not.toHaveBeenCalled();
    expect(decode).not.toHaveBeenCalled();
  });
});

describe("in the desktop program", () => {
  it.each([
    { choice: "flac", target: "flac", kbps: 320 },
    { choice: "wav", target: "wav", kbps: 320 },
    { choice: "mp3_320", target: "mp3", kbps: 320 },
    { choice: "mp3_128", target: "mp3", kbps: 128 },
  ] as const)("$choice asks for $target at $kbps", async ({ choice, target, kbps }) => {
    const invoke = installDesktop({
      value: { out_path: "/cache/out-1." + target, ext: target, bytes: 6 },
    });
    const source = new File(["abc"], "Live Set.M4A");
    const result = await convertItem(source, choice);
    expect(invoke).toHaveBeenCalledWith("transcode_audio", {
      data: source,
      target,
      kbps,
      ext: "m4a",
    });
    expect(result.name).toBe("Live Set." + target);
    expect(await result.blob.text()).toBe("native");
    expect(decode).not.toHaveBeenCalled();
  });

  it.each<{ what: string; reply: NativeReply; fetchOk: boolean }>([
    { what: "the command fails", reply: { error: "ffmpeg 转码失败" }, fetchOk: true },
    {
      what: "its output cannot be read",
      reply: { value: { out_path: "/x", ext: "mp3", bytes: 1 } },
      fetchOk: false,
    },
  ])("falls back to the page when $what", async ({ reply, fetchOk }) => {
    installDesktop(reply, fetchOk);
    const result = await convertItem(new File(["x"], "a.ogg"), "mp3_128");
    expect(result.name).toBe("a.mp3");
    expect(await result.blob.text()).toBe("mp3@128");
  });

  it.each<{ reply: NativeReply; fetchOk: boolean; message: string }>([
    { reply: { error: "ffmpeg 转码失败" }, fetchOk: true, message: "ffmpeg 转码失败" },
    {
      reply: { value: { out_path: "/x", ext: "flac", bytes: 1 } },
      fetchOk: false,
      message: "读取转码输出失败",
    },
  ])("FLAC fails with $message and never falls back", async ({ reply, fetchOk, message }) => {
    installDesktop(reply, fetchOk);
    const outcome = convertItem(new File(["x"], "a.wav"), "flac" as ConvertChoice);
    await expect(outcome).rejects.toSatisfy(
      (error: unknown) => (error instanceof Error ? error.message : error) === message,
    );
    expect(decode).not.toHaveBeenCalled();
  });
});

describe("in the desktop program with the batch's folder", () => {
  it("names the folder and file to the program and reads the written result only when asked", async () => {
    const invoke = installDesktop({
      value: {
        out_path: "/cache/out-1.mp3",
        ext: "mp3",
        bytes: 6,
        saved_path: "/home/u/Out/Live Set (2).mp3",
        save_error: null,
      },
    });
    const source = new File(["abc"], "Live Set.M4A");
    const result = await convertItem(source, "mp3_128", undefined, "/home/u/Out");
    expect(invoke).toHaveBeenCalledWith("transcode_audio", {
      data: source,
      target: "mp3",
      kbps: 128,
      ext: "m4a",
      save_dir: "/home/u/Out",
      save_name: "Live Set.mp3",
    });
    expect(result).toMatchObject({
      name: "Live Set.mp3",
      size: 6,
      savedPath: "/home/u/Out/Live Set (2).mp3",
    });
    expect(fetch).not.toHaveBeenCalled();
    expect(await (await resultBlob(result)).text()).toBe("native");
    expect(fetch).toHaveBeenCalledWith("asset://localhost//cache/out-1.mp3", { headers: {} });
  });

  it("a result the program could not write is fetched and carries the reason", async () => {
    installDesktop({
      value: {
        out_path: "/cache/out-2.flac",
        ext: "flac",
        bytes: 6,
        saved_path: null,
        save_error: "同名文件过多，请换一个文件夹",
      },
    });
    const result = await convertItem(new File(["abc"], "a.wav"), "flac", undefined, "/home/u/Out");
    expect(result).toMatchObject({ name: "a.flac", saveError: "同名文件过多，请换一个文件夹" });
    expect(await (await resultBlob(result)).text()).toBe("native");
  });

  it("keeping the format asks the program for nothing", async () => {
    const invoke = installDesktop({ value: null });
    const file = new File(["raw"], "a.ogg");
    expect(await convertItem(file, "keep", undefined, "/home/u/Out")).toEqual({
      blob: file,
      name: "a.ogg",
    });
    expect(invoke).not.toHaveBeenCalled();
  });
});
