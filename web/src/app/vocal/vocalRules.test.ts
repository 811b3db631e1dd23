import { describe, expect, it } from "vitest";
import { countsAsSound, isAcceptedVocalFile, peakAbs, stemFileName } from "./vocalRules";

describe("vocal removal rules", () => {
  it.each([
    { name: "song.MP3", type: "", accepted: true },
    { name: "a.flac", type: "", accepted: true },
    { name: "take.aiff", type: "", accepted: false },
    { name: "take.aiff", type: "audio/aiff", accepted: true },
    { name: "notes.txt", type: "text/plain", accepted: false },
    { name: "wav", type: "", accepted: false },
  ])("$name ($type) accepted: $accepted", ({ name, type, accepted }) => {
    expect(isAcceptedVocalFile({ name, type })).toBe(accepted);
  });

  it.each([
    { arrays: [], peak: 0, sound: false },
    {
      arrays: [Float32Array.from([0.1, -0.7]), Float32Array.from([0.3])],
      peak: Math.fround(0.7),
      sound: true,
    },
    { arrays: [Float32Array.from([1e-7, -1e-6])], peak: Math.fround(1e-6), sound: false },
    { arrays: [Float32Array.from([0.5, NaN])], peak: NaN, sound: false },
  ])("peak $peak counts as sound: $sound", ({ arrays, peak, sound }) => {
    expect(peakAbs(arrays)).toBe(peak);
    expect(countsAsSound(peakAbs(arrays))).toBe(sound);
  });

  it("names a stem after the input less its last extension", () => {
    expect(stemFileName("first.dance.flac", "accompaniment")).toBe("first.dance-伴奏.mp3");
    expect(stemFileName("婚礼:入场?.wav", "vocal")).toBe("婚礼:入场?-清唱.mp3");
    expect(stemFileName("noext", "vocal")).toBe("noext-清唱.mp3");
  });
});
