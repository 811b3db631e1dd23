import { describe, expect, it } from "vitest";
import { song } from "../store/testSupport/records";
import { filterSongs, isAcceptedAudioFile, sortedByTitle } from "./musicRules";

describe("dropped files", () => {
  it.each([
    ["a.mp3", "audio/mpeg", true],
    ["b.WMA", "application/octet-stream", true],
    ["c.bin", "audio/x-custom", true],
    ["d.AIFF", "", true],
    ["notes.txt", "text/plain", false],
    ["mp3", "", false],
  ])("%s of type %j is accepted: %s", (name, type, accepted) => {
    expect(isAcceptedAudioFile({ name, type })).toBe(accepted);
  });
});

describe("search", () => {
  const songs = [
    song("1", "p", 0, { title: "Wedding March", artist: "Mendelssohn" }),
    song("2", "p", 1, { title: "今天你要嫁给我", artist: null }),
    song("3", "p", 2, { title: "Canon", artist: "Wedding Band" }),
  ];
  it.each([
    ["", ["1", "2", "3"]],
    ["  wedding ", ["1", "3"]],
    ["嫁给", ["2"]],
    ["MENDEL", ["1"]],
    ["none", []],
    ["march mendelssohn", []],
  ])("%j shows %o", (text, ids) => {
    expect(filterSongs(songs, text).map((s) => s.id)).toEqual(ids);
  });

  it("finds a song replaced by a reload under its new title", () => {
    expect(filterSongs(songs, "canon")).toHaveLength(1);
    const renamed = [{ ...songs[2], title: "Ave Maria" }];
    expect(filterSongs(renamed, "canon")).toEqual([]);
    expect(filterSongs(renamed, "ave")).toEqual(renamed);
  });
});

describe("title sort", () => {
  const titled = (titles: string[]) => titles.map((title, i) => song(`s${i}`, "p", i, { title }));

  it("orders runs of digits by their value", async () => {
    const sorted = await sortedByTitle(titled(["10 入场", "2 入场", "1 入场"]));
    expect(sorted.map((s) => s.title)).toEqual(["1 入场", "2 入场", "10 入场"]);
  });

  it("ignores letter case and keeps equal titles in their order", async () => {
    const sorted = await sortedByTitle(titled(["beta", "Alpha", "BETA", "alpha"]));
    expect(sorted.map((s) => s.id)).toEqual(["s1", "s3", "s0", "s2"]);
  });

  it.each([0, 1, 2, 7, 64])(
    "in slices orders %i songs as the collator does and pauses between slices",
    async (count) => {
      const words = ["b", "A", "10", "2", "beta", "Beta", "α", "é", "e", "入场"];
      const songs = titled(Array.from({ length: count }, (_, i) => words[(i * 7) % words.length]));
      let pauses = 0;
      const sorted = await sortedByTitle(songs, async () => void pauses++, 0);
      const collator = new Intl.Collator("zh-Hans-CN", { numeric: true, sensitivity: "base" });
      const expected = songs.slice().sort((a, b) => collator.compare(a.title, b.title));
      expect(sorted.map((s) => s.id)).toEqual(expected.map((s) => s.id));
      expect(pauses > 0).toBe(count > 1);
    },
  );
});
