import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  fileUrl: vi.fn(),
  preload: vi.fn(),
}));

vi.mock("../../api/api", () => ({ api: { fileUrl: fake.fileUrl } }));
vi.mock("../../audio/audioEngine", () => ({
  audioEngine: { preload: fake.preload, stop: vi.fn() },
}));

import { localdb } from "../../data/localdb";
import type { Song } from "../../data/records";
import { initialAppData } from "./appState";
import { useAppStore, warmupPlayback } from "./appStore";
import { probeDuration } from "./probeDuration";
import { activeSongs, resolveSongUrl } from "./songSources";
import { clearSongUrlCache } from "./songUrlCache";
import { keepBlobsReadable } from "./testSupport/blobRows";
import { resetDatabase, seedPlaylist, song } from "./testSupport/records";

const network = vi.fn();

beforeEach(async () => {
  await resetDatabase();
  clearSongUrlCache();
  useAppStore.setState(initialAppData());
  fake.fileUrl.mockReset();
  fake.preload.mockReset().mockResolvedValue(undefined);
  network.mockReset().mockRejectedValue(new Error("no network in this test"));
  vi.stubGlobal("fetch", network);
  keepBlobsReadable();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function withLocalAudio(s: Song) {
  await localdb.localBlobs.put({
    id: s.id,
    blob: new Blob(["RIFF"]),
    name: "a.wav",
    mime: "audio/wav",
    size: 4,
    created_at: 1,
  });
}

describe("resolveSongUrl", () => {
  it("local audio wins over the cloud copy without any request, once per version", async () => {
    const s = song("s", "p", 0, { cloud_key: "f_1", local_path: "https://media.example/a.mp3" });
    await withLocalAudio(s);
    const url = await resolveSongUrl(s);
    expect(url).toMatch(/^blob:/);
    expect(await resolveSongUrl(s)).toBe(url);
    expect(fake.fileUrl).not.toHaveBeenCalled();
    expect(network).not.toHaveBeenCalled();
    const edited = await resolveSongUrl({ ...s, version: 2 });
    expect(edited).toMatch(/^blob:/);
    expect(edited).not.toBe(url);
  });

  it("a cloud song's address is resolved against the service and asked for once per version", async () => {
    fake.fileUrl.mockResolvedValue({ url: "/v1/files/stream/f_1?exp=9&sig=ab" });
    const s = song("s", "p", 0, { cloud_key: "f_1" });
    expect(await resolveSongUrl(s)).toBe("http://127.0.0.1:8787/v1/files/stream/f_1?exp=9&sig=ab");
    await resolveSongUrl(s);
    expect(fake.fileUrl).toHaveBeenCalledTimes(1);
    await resolveSongUrl({ ...s, version: 2 });
    expect(fake.fileUrl).toHaveBeenCalledTimes(2);
    expect(fake.fileUrl).toHaveBeenCalledWith("f_1");
  });

  it.each([
    {
      name: "cloud request fails",
      reply: () => Promise.reject(new Error("offline")),
      path: "https://media.example/a.mp3",
      expected: "https://media.example/a.mp3",
    },
    {
      name: "cloud answers a script address",
      reply: () => Promise.resolve({ url: "javascript:alert(1)" }),
      path: "",
      expected: null,
    },
    {
      name: "cloud answers nothing",
      reply: () => Promise.resolve({}),
      path: "http://10.0.0.2/b.mp3",
      expected: "http://10.0.0.2/b.mp3",
    },
  ])("falls through when the $name", async ({ reply, path, expected }) => {
    fake.fileUrl.mockImplementation(reply);
    expect(await resolveSongUrl(song("s", "p", 0, { cloud_key: "f_1", local_path: path }))).toBe(
      expected,
    );
  });

  it.each([
    ["https://media.example/a.mp3", "https://media.example/a.mp3"],
    ["http://192.168.1.5:8000/b.wav", "http://192.168.1.5:8000/b.wav"],
    ["C:\\Users\\host\\Music\\a.mp3", null],
    ["/home/host/a.mp3", null],
    ["file:///etc/passwd", null],
    ["javascript:alert(1)", null],
    ["data:audio/wav;base64,UklGRg==", null],
  ])("a synchronised local_path %j plays as %j", async (path, expected) => {
    expect(await resolveSongUrl(song("s", "p", 0, { local_path: path }))).toBe(expected);
    expect(network).not.toHaveBeenCalled();
  });
});

describe("warmupPlayback", () => {
  it("waits up to three attempts for songs, preloads the first three, and runs once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await seedPlaylist("p", 0);
    await useAppStore.getState().reload();
    warmupPlayback();
    warmupPlayback();
    await vi.advanceTimersByTimeAsync(1500 + 1200);
    expect(fake.preload).not.toHaveBeenCalled();
    await seedPlaylist("p", 4);
    await localdb.songs.bulkPut(
      (await localdb.songs.toArray()).map((s) => ({
        ...s,
        local_path: `https://m.example/${s.id}.mp3`,
      })),
    );
    await useAppStore.getState().reload();
    await vi.advanceTimersByTimeAsync(1200);
    await vi.waitFor(() => expect(fake.preload).toHaveBeenCalledTimes(3));
    expect(fake.preload.mock.calls.map((c) => c[0])).toEqual(
      [0, 1, 2].map((i) => `https://m.example/p-${i}.mp3`),
    );
    await vi.advanceTimersByTimeAsync(10000);
    expect(fake.preload).toHaveBeenCalledTimes(3);
  });
});

describe("activeSongs", () => {
  const songs = [
    song("b", "p", 2),
    song("a", "p", 1),
    song("gone", "p", 0, { deleted_at: 5 }),
    song("other", "q", 0),
  ];

  it("follows a new list and another playlist, and answers the same list for the same inputs", () => {
    const first = activeSongs({ songs, activePlaylistId: "p" });
    expect(first.map((s) => s.id)).toEqual(["a", "b"]);
    expect(activeSongs({ songs, activePlaylistId: "p" })).toBe(first);
    expect(activeSongs({ songs, activePlaylistId: "q" }).map((s) => s.id)).toEqual(["other"]);
    const reloaded = [...songs, song("c", "p", 3)];
    expect(activeSongs({ songs: reloaded, activePlaylistId: "p" }).map((s) => s.id)).toEqual([
      "a",
      "b",
      "c",
    ]);
  });
});

describe("probeDuration", () => {
  it("answers 0 after 5 s when the metadata never arrives", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let answer: number | null = null;
    void probeDuration(new Blob(["not audio"])).then((ms) => (answer = ms));
    await vi.advanceTimersByTimeAsync(4900);
    expect(answer).toBeNull();
    await vi.advanceTimersByTimeAsync(100);
    expect(answer).toBe(0);
  });
});
