import { engineErrorText } from "../../lib/engineErrorText";
import { describe, expect, it } from "vitest";
import {
  addedNote,
  isAcceptedAudio,
  joinFolderPath,
  megabytesText,
  numberedName,
  splitName,
} from "./convertNames";

describe("names taken from the input file", () => {
  it.each([
    { name: "song.mp3", base: "song", ext: "mp3" },
    { name: "Song.FLAC", base: "Song", ext: "flac" },
    { name: "a.b.c.wav", base: "a.b.c", ext: "wav" },
    { name: "no-extension", base: "no-extension", ext: "mp3" },
    { name: "trailing.", base: "trailing.", ext: "mp3" },
    { name: ".hidden", base: "", ext: "hidden" },
    { name: "婚礼 入场.M4A", base: "婚礼 入场", ext: "m4a" },
  ])("$name", ({ name, base, ext }) => {
    expect(splitName(name)).toEqual({ base, ext });
  });

  it.each([
    { name: "a.OGG", type: "", accepted: true },
    { name: "a.aiff", type: "", accepted: true },
    { name: "noext", type: "audio/x-whatever", accepted: true },
    { name: "cover.png", type: "image/png", accepted: false },
    { name: "notes.txt", type: "", accepted: false },
    { name: "mp3", type: "", accepted: false },
  ])("accepts $name ($type): $accepted", ({ name, type, accepted }) => {
    expect(isAcceptedAudio(new File(["x"], name, { type }))).toBe(accepted);
  });

  it("notes an OGG file by its name", () => {
    expect(addedNote("a.Ogg")).toBe("OGG");
    expect(addedNote("a.mp3")).toBe("通用格式");
  });
});

describe("output paths", () => {
  it.each([
    { name: "song.mp3", number: 1, out: "song.mp3" },
    { name: "song.mp3", number: 2, out: "song (2).mp3" },
    { name: "a.b.flac", number: 3, out: "a.b (3).flac" },
    { name: "bare", number: 2, out: "bare (2)" },
  ])("$name numbered $number", ({ name, number, out }) => {
    expect(numberedName(name, number)).toBe(out);
  });

  it.each([
    { folder: "/home/u/Music", out: "/home/u/Music/a.mp3" },
    { folder: "/home/u/Music/", out: "/home/u/Music/a.mp3" },
    // A backslash is an ordinary character in a name here, never a separator.
    { folder: "/home/u/back\\slash", out: "/home/u/back\\slash/a.mp3" },
    { folder: "/", out: "/a.mp3" },
  ])("joins $folder with a slash only", ({ folder, out }) => {
    expect(joinFolderPath(folder, "a.mp3")).toBe(out);
  });

  it("sizes and failure texts", () => {
    expect(megabytesText(1048576 * 1.5)).toBe("1.50");
    expect(megabytesText(0)).toBe("0.00");
    expect(engineErrorText(new Error("坏了"))).toBe("坏了");
    expect(engineErrorText("ffmpeg 转码失败")).toBe("ffmpeg 转码失败");
  });
});
