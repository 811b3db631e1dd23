import { describe, expect, it } from "vitest";
import { DecodeCache, decodedBytes } from "./decodeCache";

const song = (seconds: number, channels = 2) => ({
  length: seconds * 100,
  numberOfChannels: channels,
});

describe("DecodeCache", () => {
  it("evicts in order of first insertion once it holds more than 12", () => {
    const cache = new DecodeCache();
    for (let i = 1; i <= 12; i++) cache.touch(`u${i}`, song(1));
    cache.get("u1"); // a hit does not renew the entry
    cache.touch("u1", song(5)); // nor does inserting it again
    cache.touch("u13", song(1));
    expect(cache.has("u1")).toBe(false);
    expect(cache.urls()).toEqual(Array.from({ length: 12 }, (_, i) => `u${i + 2}`));
    expect(cache.totalBytes()).toBe(12 * decodedBytes(song(1)));
  });

  it("keeps the first buffer of a URL", () => {
    const cache = new DecodeCache();
    const first = song(1);
    cache.touch("u", first);
    cache.touch("u", song(2));
    expect(cache.get("u")).toBe(first);
  });

  it.each([
    {
      name: "drops the oldest until the total fits",
      budgetSeconds: 10,
      inserts: [
        ["a", 4],
        ["b", 4],
        ["c", 4],
      ] as const,
      keep: "",
      held: ["b", "c"],
    },
    {
      name: "spares the song in the player",
      budgetSeconds: 10,
      inserts: [
        ["a", 4],
        ["b", 4],
        ["c", 4],
      ] as const,
      keep: "a",
      held: ["a", "c"],
    },
    {
      name: "keeps a single song larger than the budget",
      budgetSeconds: 3,
      inserts: [
        ["a", 2],
        ["b", 8],
      ] as const,
      keep: "",
      held: ["b"],
    },
    {
      name: "keeps the player's song and the new one even together over budget",
      budgetSeconds: 5,
      inserts: [
        ["a", 4],
        ["b", 1],
        ["c", 4],
      ] as const,
      keep: "a",
      held: ["a", "c"],
    },
  ])("size bound $name", ({ budgetSeconds, inserts, keep, held }) => {
    const cache = new DecodeCache(12, decodedBytes(song(budgetSeconds)));
    for (const [url, seconds] of inserts) cache.touch(url, song(seconds), keep);
    expect(cache.urls()).toEqual(held);
    const expectedBytes = held.reduce((sum, url) => sum + decodedBytes(cache.get(url)!), 0);
    expect(cache.totalBytes()).toBe(expectedBytes);
  });
});
