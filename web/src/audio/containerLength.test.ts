// @vitest-environment node
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { containerLengthMs } from "./containerLength";

const folder = mkdtempSync(join(tmpdir(), "container-length-"));
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** An encoded tone of `seconds`, and the length ffprobe reads from it. */
function encoded(name: string, seconds: number, codecArgs: string[]): { blob: Blob; ms: number } {
  const path = join(folder, name);
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    `sine=frequency=440:sample_rate=44100:duration=${seconds}`,
    "-ac",
    "2",
    ...codecArgs,
    "-y",
    path,
  ]);
  const probed = execFileSync("ffprobe", [
    "-v",
    "error",
    "-show_entries",
    "format=duration",
    "-of",
    "csv=p=0",
    path,
  ]);
  return { blob: new Blob([readFileSync(path)]), ms: Number(String(probed).trim()) * 1000 };
}

function wavHeaderBytes(dataBytes: number, declared = dataBytes): Uint8Array {
  const header = new DataView(new ArrayBuffer(44 + dataBytes));
  const text = (at: number, value: string) =>
    [...value].forEach((c, k) => header.setUint8(at + k, c.charCodeAt(0)));
  text(0, "RIFF");
  header.setUint32(4, 36 + declared, true);
  text(8, "WAVE");
  text(12, "fmt ");
  header.setUint32(16, 16, true);
  header.setUint16(20, 1, true);
  header.setUint16(22, 2, true);
  header.setUint32(24, 8000, true);
  header.setUint32(28, 32000, true);
  header.setUint16(32, 4, true);
  header.setUint16(34, 16, true);
  text(36, "data");
  header.setUint32(40, declared, true);
  return new Uint8Array(header.buffer);
}

describe("containerLengthMs", () => {
  it.each([
    ["Ogg Vorbis", "a.ogg", ["-c:a", "libvorbis", "-q:a", "4"]],
    ["Opus", "a.opus", ["-c:a", "libopus", "-b:a", "96k"]],
    ["FLAC", "a.flac", ["-c:a", "flac"]],
    [
      "FLAC behind an ID3 tag",
      "tagged.flac",
      ["-c:a", "flac", "-metadata", "title=x", "-write_id3v2", "1"],
    ],
    ["WAV", "a.wav", ["-c:a", "pcm_s16le"]],
  ])("%s: the length ffprobe reads, within 10 ms", async (_kind, name, codecArgs) => {
    const { blob, ms } = encoded(name, 46, codecArgs);
    const length = await containerLengthMs(blob);
    expect(length).not.toBeNull();
    expect(Math.abs(length! - ms)).toBeLessThan(10);
  });

  it.each([
    ["header only", wavHeaderBytes(0), 0],
    ["cut short after 0.5 s of 1 s", wavHeaderBytes(16000, 32000), 500],
    ["a size of 0 never rewritten", wavHeaderBytes(32000, 0), 1000],
    ["the streaming placeholder", wavHeaderBytes(32000, 0xffffffff), 1000],
  ])("WAV %s: what lies on disk", async (_case, bytes, ms) => {
    expect(await containerLengthMs(new Blob([bytes as Uint8Array<ArrayBuffer>]))).toBe(ms);
  });

  it.each([
    ["empty", new Uint8Array(0)],
    ["text named .mp3", new TextEncoder().encode("not audio at all, just words")],
    ["an MP3 frame header", new Uint8Array([0xff, 0xfb, 0x90, 0x64, 0, 0, 0, 0])],
  ])("%s: not said by a container", async (_case, bytes) => {
    expect(await containerLengthMs(new Blob([bytes as Uint8Array<ArrayBuffer>]))).toBeNull();
  });
});
