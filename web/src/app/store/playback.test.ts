import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { PlayOptions } from "../../audio/audioEngine";
import type { LoopMode, Song } from "../../data/records";

interface PlayCall {
  song: Song;
  url: string;
  options: PlayOptions;
  finish: () => void;
}

const fake = vi.hoisted(() => {
  const engine = {
    calls: [] as PlayCall[],
    /** "start": the song sounds at once; "fail": its source does not decode; "hold": wait. */
    outcome: (_url: string): "start" | "fail" | "hold" => "start",
    sounding: false,
    resumeUrl: "",
    current: null as Song | null,
    onTick: null as ((ms: number) => void) | null,
    play: vi.fn(),
    pause: vi.fn(),
    toggle: vi.fn(),
    stop: vi.fn(),
    seekTo: vi.fn(),
    setVolume: vi.fn(),
    preload: vi.fn(),
    getBuffer: vi.fn(),
    currentSong: () => engine.current,
    isPlaying: () => engine.sounding,
  };
  return { engine, fileUrl: vi.fn() };
});

vi.mock("../../audio/audioEngine", () => ({ audioEngine: fake.engine }));
vi.mock("../../api/api", () => ({ api: { fileUrl: fake.fileUrl } }));

import { localdb } from "../../data/localdb";
import { initialAppData } from "./appState";
import { useAppStore } from "./appStore";
import { afterEnd } from "./endOfSong";
import { songUrlCache } from "./songUrlCache";
import { queued, resetDatabase, seedPlaylist, song } from "./testSupport/records";

const store = () => useAppStore.getState();
const engine = fake.engine;
const urlOf = (id: string) => `http://127.0.0.1:9/${id}.mp3`;
const played = () => engine.calls.map((c) => c.song.id);

function installEngine() {
  engine.calls = [];
  engine.outcome = () => "start";
  engine.sounding = false;
  engine.current = null;
  engine.onTick = null;
  for (const f of [
    engine.pause,
    engine.toggle,
    engine.stop,
    engine.seekTo,
    engine.setVolume,
    engine.preload,
    engine.getBuffer,
  ]) {
    f.mockReset();
  }
  engine.preload.mockResolvedValue(undefined);
  engine.getBuffer.mockRejectedValue(new Error("not decoded"));
  engine.play.mockReset().mockImplementation((song: Song, url: string, options: PlayOptions) => {
    return new Promise<void>((resolve) => {
      const finish = () => {
        engine.current = song;
        engine.resumeUrl = url;
        engine.sounding = true;
        resolve();
      };
      engine.calls.push({ song, url, options, finish });
      const outcome = engine.outcome(url);
      if (outcome === "start") finish();
      if (outcome === "fail") {
        options.onError?.(new Error("decode"));
        resolve();
      }
    });
  });
}

/** A playlist whose songs play from web addresses, so no audio is stored. */
async function seedShow(
  count: number,
  loop_mode: LoopMode = "sequence",
  extra: Partial<Song>[] = [],
) {
  const songs = await seedPlaylist("p", count, { loop_mode });
  await localdb.songs.bulkPut(
    songs.map((s, i) => ({ ...s, local_path: urlOf(s.id), ...extra[i] })),
  );
  await store().reload();
  return store().songs;
}

const lastCall = () => engine.calls[engine.calls.length - 1];

beforeEach(async () => {
  await resetDatabase();
  songUrlCache.clear();
  useAppStore.setState(initialAppData());
  installEngine();
  fake.fileUrl.mockReset();
});

describe("what follows the end of a song", () => {
  const list = ["a", "b", "c"].map((id, i) => song(id, "p", i));
  const [a, , c] = list;
  const cases: {
    name: string;
    ended: Song;
    changedTo?: Song["play_mode"];
    loop?: LoopMode;
    inList?: Song[];
    next: string | null;
  }[] = [
    { name: "sequence in the middle goes on", ended: a, next: "b" },
    { name: "sequence at the end stops", ended: c, next: null },
    { name: "stop mode at the end stops", ended: c, loop: "stop", next: null },
    { name: "stop mode in the middle goes on", ended: a, loop: "stop", next: "b" },
    { name: "list loop at the end wraps", ended: c, loop: "list_loop", next: "a" },
    { name: "single loop repeats", ended: a, loop: "single_loop", next: "a" },
    { name: "a looping song repeats", ended: { ...a, play_mode: "loop" }, next: "a" },
    {
      name: "stop after beats list loop",
      ended: { ...c, play_mode: "stop_after" },
      loop: "list_loop",
      next: null,
    },
    {
      name: "stop after set while playing",
      ended: a,
      changedTo: "stop_after",
      loop: "list_loop",
      next: null,
    },
    {
      name: "a removed song in list loop wraps",
      ended: a,
      inList: list.slice(1),
      loop: "list_loop",
      next: "b",
    },
    { name: "a removed song in sequence stops", ended: a, inList: list.slice(1), next: null },
  ];

  it.each(cases)("$name", ({ ended, changedTo, loop = "sequence", inList = list, next }) => {
    const record = inList.find((s) => s.id === ended.id);
    const result = afterEnd({
      ended,
      currentRecord: record && { ...record, play_mode: changedTo ?? ended.play_mode },
      loopModeAtStart: loop,
      list: inList,
    });
    expect(result.kind === "play" ? result.song.id : null).toBe(next);
  });

  it("follows the loop mode the playlist had when the song started", async () => {
    const songs = await seedShow(2, "list_loop");
    await store().playSong(songs[1]);
    await localdb.playlists.update("p", { loop_mode: "sequence" });
    await store().reload();
    lastCall().options.onEnded!();
    await vi.waitFor(() => expect(played()).toEqual(["p-1", "p-0"]));
    lastCall().options.onEnded!();
    await vi.waitFor(() => expect(played()).toEqual(["p-1", "p-0", "p-1"]));
    lastCall().options.onEnded!();
    await vi.waitFor(() => expect(store().playing).toBe(false));
    expect(store().currentSongId).toBe("p-1");
  });
});

describe("playSong", () => {
  it("starts the song with its fades, or the defaults for a fade of 0", async () => {
    const songs = await seedShow(3, "sequence", [
      { fade_in_ms: 0, fade_out_ms: 700 },
      { fade_in_ms: 0, fade_out_ms: 0 },
    ]);
    await localdb.settings.put({
      id: "s",
      theme: "light",
      skin: "azure",
      playback_defaults: { fade_in_ms: 2000 },
      version: 1,
      updated_at: 1,
    });
    await store().reload();
    useAppStore.setState({ volume: 0.5, crossfadeMs: 300 });
    await store().playSong(songs[0]);
    expect(lastCall().url).toBe(urlOf("p-0"));
    expect(lastCall().options).toMatchObject({
      fadeInMs: 2000,
      fadeOutMs: 700,
      volume: 0.5,
      crossfadeMs: 300,
      playMode: "sequence",
      gainDb: 0,
    });
    expect(store()).toMatchObject({
      currentSongId: "p-0",
      playing: true,
      loadingSongId: null,
      activePlaylistId: "p",
    });
    await vi.waitFor(() => expect(engine.preload).toHaveBeenCalledWith(urlOf("p-1"), urlOf("p-1")));
    await localdb.settings.clear();
    await store().reload();
    await store().playSong(songs[1]);
    expect(lastCall().options).toMatchObject({ fadeInMs: 0, fadeOutMs: 0 });
  });

  it("preloads the first song after the last one only in list loop", async () => {
    const songs = await seedShow(2, "list_loop");
    await store().playSong(songs[1]);
    await vi.waitFor(() => expect(engine.preload).toHaveBeenCalledWith(urlOf("p-0"), urlOf("p-0")));
    await localdb.playlists.update("p", { loop_mode: "sequence" });
    await store().reload();
    engine.preload.mockClear();
    await store().playSong(songs[1]);
    expect(engine.preload).not.toHaveBeenCalled();
  });

  it("the last of quick calls owns the player; an overtaken failure is ignored", async () => {
    const songs = await seedShow(3);
    engine.outcome = (url) => (url === urlOf("p-0") ? "hold" : "start");
    const first = store().playSong(songs[0]);
    await vi.waitFor(() => expect(engine.calls).toHaveLength(1));
    engine.outcome = () => "hold";
    const second = store().playSong(songs[2]);
    await vi.waitFor(() => expect(engine.calls).toHaveLength(2));
    expect(store()).toMatchObject({ currentSongId: "p-2", loadingSongId: "p-2", playing: false });
    engine.calls[0].options.onError!(new Error("late"));
    engine.calls[0].finish();
    await first;
    expect(store()).toMatchObject({ loadingSongId: "p-2", playing: false, toast: null });
    expect(engine.onTick).toBeNull();
    engine.calls[1].finish();
    await second;
    expect(store()).toMatchObject({ currentSongId: "p-2", loadingSongId: null, playing: true });
    expect(played()).toEqual(["p-0", "p-2"]);
  });

  it("an overtaken call still reports a missing source", async () => {
    const songs = await seedShow(2, "sequence", [{ local_path: "" }]);
    engine.outcome = () => "hold";
    const first = store().playSong(songs[0]);
    const second = store().playSong(songs[1]);
    await first;
    expect(store().toast).toEqual({ text: "该音乐缺少可播放的音源", kind: "err" });
    expect(store().loadingSongId).toBe("p-1");
    await vi.waitFor(() => expect(engine.calls).toHaveLength(1));
    lastCall().finish();
    await second;
    expect(store().playing).toBe(true);
  });

  it("without a source it tells so and leaves the engine alone", async () => {
    const songs = await seedShow(1, "sequence", [{ local_path: "" }]);
    await store().playSong(songs[0]);
    expect(engine.play).not.toHaveBeenCalled();
    expect(store()).toMatchObject({
      loadingSongId: null,
      playing: false,
      toast: { text: "该音乐缺少可播放的音源", kind: "err" },
    });
  });

  it("a failed source is skipped with a notice", async () => {
    const songs = await seedShow(3);
    engine.outcome = (url) => (url === urlOf("p-0") ? "fail" : "start");
    await store().playSong(songs[0]);
    await vi.waitFor(() => expect(store().playing).toBe(true));
    expect(played()).toEqual(["p-0", "p-1"]);
    expect(store().toast).toEqual({ text: "音源加载失败，已自动跳过", kind: "err" });
  });

  it("skipping stops after one full pass when no song loads", async () => {
    const songs = await seedShow(3, "list_loop");
    engine.outcome = () => "fail";
    const toasts: string[] = [];
    const unsubscribe = useAppStore.subscribe((s, before) => {
      if (s.toast && s.toast !== before.toast) toasts.push(s.toast.text);
    });
    await store().playSong(songs[1]);
    await vi.waitFor(() => expect(toasts).toHaveLength(3));
    await new Promise((r) => setTimeout(r, 20));
    unsubscribe();
    expect(played()).toEqual(["p-1", "p-2", "p-0"]);
    expect(toasts).toEqual([
      "音源加载失败，已自动跳过",
      "音源加载失败，已自动跳过",
      "歌单中的音乐均无法加载，已停止播放",
    ]);
    expect(store()).toMatchObject({ playing: false, loadingSongId: null });
  });

  it("a start that throws clears the loading mark", async () => {
    const songs = await seedShow(1);
    engine.play.mockRejectedValueOnce(new Error("context"));
    await store().playSong(songs[0]);
    expect(store()).toMatchObject({
      loadingSongId: null,
      playing: false,
      toast: { text: "音源加载失败", kind: "err" },
    });
  });

  it("moves the store's position once a second", async () => {
    const songs = await seedShow(1);
    await store().playSong(songs[0]);
    const seen: number[] = [];
    for (const ms of [100, 900, 1000, 1500, 2100, 2200]) {
      engine.onTick!(ms);
      seen.push(store().positionMs);
    }
    expect(seen).toEqual([0, 0, 1000, 1000, 2100, 2100]);
  });
});

describe("player controls", () => {
  it.each([
    { name: "next from the middle", current: "p-1", action: "next", target: "p-2" },
    { name: "next on the last wraps", current: "p-2", action: "next", target: "p-0" },
    { name: "next without a song plays the first", current: null, action: "next", target: "p-0" },
    { name: "prev on the first wraps", current: "p-0", action: "prev", target: "p-2" },
    { name: "prev without a song plays the last", current: null, action: "prev", target: "p-2" },
    { name: "prev from the middle", current: "p-1", action: "prev", target: "p-0" },
  ] as const)("$name", async ({ current, action, target }) => {
    await seedShow(3);
    useAppStore.setState({ currentSongId: current });
    await store()[action]();
    expect(played()).toEqual([target]);
  });

  it("next and togglePlay on an empty playlist do nothing", async () => {
    await seedShow(0);
    await store().next();
    await store().togglePlay();
    expect(engine.play).not.toHaveBeenCalled();
    expect(store().currentSongId).toBeNull();
  });

  it("togglePlay starts the first song, pauses and resumes", async () => {
    await seedShow(2);
    await store().togglePlay();
    expect(played()).toEqual(["p-0"]);
    await store().togglePlay();
    expect(engine.pause).toHaveBeenCalledTimes(1);
    expect(store().playing).toBe(false);
    engine.toggle.mockImplementation(async () => {
      engine.sounding = true;
    });
    engine.sounding = false;
    await store().togglePlay();
    expect(engine.toggle).toHaveBeenCalledWith(urlOf("p-0"));
    expect(store().playing).toBe(true);
  });

  it("seek while paused shows the target and seeks the engine's own address", async () => {
    const songs = await seedShow(1);
    await store().playSong(songs[0]);
    engine.resumeUrl = "blob:engine-copy";
    await store().togglePlay();
    await store().seek(42000);
    expect(store()).toMatchObject({ positionMs: 42000, playing: false });
    expect(engine.seekTo).toHaveBeenCalledWith("blob:engine-copy", 42000);
  });

  it("stopPlay keeps the song and rewinds; setVolume reaches the engine", async () => {
    const songs = await seedShow(1);
    await store().playSong(songs[0]);
    engine.onTick!(5000);
    store().stopPlay();
    expect(store()).toMatchObject({ playing: false, positionMs: 0, currentSongId: "p-0" });
    store().setVolume(0.5);
    expect(engine.setVolume).toHaveBeenCalledWith(0.5);
    expect(store().volume).toBe(0.5);
  });
});

describe("the stored length once a song is decoded", () => {
  it.each([
    {
      name: "an Ogg probed at 12 s that lasts 46 s",
      stored: 12000,
      decoded: 46.0004,
      after: 46000,
    },
    { name: "a length within 10 ms", stored: 46000, decoded: 46.009, after: 46000 },
  ])("$name", async ({ stored, decoded, after }) => {
    await seedShow(2, "sequence", [{ duration_ms: stored }]);
    await localdb.playlists.update("p", { locked: 1 });
    await store().reload();
    engine.getBuffer.mockResolvedValue({ duration: decoded });
    const [first] = store().songs;
    await store().playSong(first);
    const changed = stored !== after;
    await vi.waitFor(async () =>
      expect(await localdb.songs.get(first.id)).toMatchObject({
        duration_ms: after,
        version: first.version + (changed ? 1 : 0),
      }),
    );
    expect(store().songs.find((s) => s.id === first.id)?.duration_ms).toBe(after);
    const updates = (await queued()).filter((op) => op.op_type === "update");
    expect(updates.map((op) => op.payload?.duration_ms)).toEqual(changed ? [after] : []);
    // The same audio: the address stays, so the song is not decoded again.
    expect(songUrlCache.get(first.id)?.url).toBe(urlOf(first.id));
    await store().togglePlay();
    await store().togglePlay();
    expect(engine.toggle).toHaveBeenLastCalledWith(urlOf(first.id));
  });
});
