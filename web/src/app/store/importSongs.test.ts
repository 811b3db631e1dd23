import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  api: {
    filesPrepare: vi.fn(),
    filesUploadRaw: vi.fn(),
    profile: vi.fn(),
  },
  flush: vi.fn(),
  probe: vi.fn(),
}));

vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../../data/sync", () => ({
  flush: fake.flush,
  pull: vi.fn(),
  loadSnapshot: vi.fn(),
  syncAll: vi.fn(),
}));
vi.mock("./probeDuration", () => ({ probeDuration: fake.probe }));

import { ApiError } from "../../api/errors";
import { localdb } from "../../data/localdb";
import { initialAppData } from "./appState";
import { useAppStore } from "./appStore";
import { sha256Hex } from "./cloudUpload";
import { songUrlCache } from "./songUrlCache";
import { keepBlobsReadable } from "./testSupport/blobRows";
import { queued, resetDatabase, seedPlaylist, song } from "./testSupport/records";

const store = () => useAppStore.getState();
const profile = { user_id: 7, nickname: "主持人", phone_masked: "", avatar_url: "" };
const ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

const file = (name: string, type = "", content = name) => new File([content], name, { type });

beforeEach(async () => {
  await resetDatabase();
  songUrlCache.clear();
  useAppStore.setState(initialAppData());
  for (const f of Object.values(fake.api)) f.mockReset();
  fake.api.profile.mockResolvedValue({ ...profile, cloud_used_bytes: 99 });
  fake.api.filesUploadRaw.mockResolvedValue(undefined);
  fake.flush.mockReset().mockResolvedValue({ applied: 1, conflicts: 0 });
  fake.probe.mockReset().mockResolvedValue(61000);
  keepBlobsReadable();
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function showPlaylist() {
  await seedPlaylist("p", 0);
  await localdb.songs.bulkPut([
    song("old", "p", 4),
    song("gone", "p", 9, { deleted_at: 3 }),
    song("elsewhere", "q", 20),
  ]);
  await store().reload();
}

describe("importSongs", () => {
  it("counts the stored files from before the first one is probed, and clears the count", async () => {
    await showPlaylist();
    const seen: unknown[] = [];
    fake.probe.mockImplementation(async () => {
      seen.push(store().importProgress);
      return 1000;
    });
    await store().importSongs([file("a.mp3"), file("b.txt", "text/plain"), file("c.wav")]);
    expect(seen).toEqual([
      { done: 0, total: 2 },
      { done: 1, total: 2 },
    ]);
    expect(store().importProgress).toBeNull();
  });

  it("clears the count when storing a file fails", async () => {
    await showPlaylist();
    fake.probe.mockRejectedValue(new Error("读取失败"));
    await expect(store().importSongs([file("a.mp3")])).rejects.toThrow("读取失败");
    expect(store().importProgress).toBeNull();
  });

  it("keeps accepted files in order, in any letter case, after the playlist's last song", async () => {
    await showPlaylist();
    await store().importSongs([
      file("a.mp3"),
      file("b.txt", "text/plain"),
      file("c.FLAC"),
      file("voice", "audio/ogg"),
      file("live.2024.wav"),
      file("cover.jpg", "image/jpeg"),
      file("e.AIFF"),
      file("f.M4a"),
      file("g.Aac"),
      file("h.OGG"),
      file("trailing."),
    ]);
    const created = (await localdb.songs.toArray())
      .filter((s) => s.playlist_id === "p" && s.id !== "old" && s.id !== "gone")
      .sort((x, y) => x.sort_order - y.sort_order);
    expect(created.map((s) => [s.title, s.sort_order])).toEqual([
      ["a", 5],
      ["c", 6],
      ["voice", 7],
      ["live.2024", 8],
      ["e", 9],
      ["f", 10],
      ["g", 11],
      ["h", 12],
    ]);
    expect(created[0]).toMatchObject({
      artist: null,
      album: null,
      duration_ms: 61000,
      source: "local",
      fade_in_ms: 0,
      fade_out_ms: 0,
      play_mode: "sequence",
      gain_db: 0,
      version: 1,
      deleted_at: null,
    });
    expect(await localdb.localBlobs.get(created[2].id)).toMatchObject({
      name: "voice",
      mime: "audio/ogg",
      size: 5,
    });
    expect(await localdb.localBlobs.get(created[0].id)).toMatchObject({
      name: "a.mp3",
      mime: "audio/mpeg",
      size: 5,
    });
    const ops = await queued();
    expect(ops.map((o) => [o.op_type, o.entity_id])).toEqual(created.map((s) => ["create", s.id]));
    expect(ops[0].payload).toEqual(created[0]);
    expect(store().toast).toEqual({ text: "已导入 8 首（音源保存在本机）", kind: "ok" });
    expect(fake.api.filesPrepare).not.toHaveBeenCalled();
    expect(fake.flush).not.toHaveBeenCalled();
  });

  it("only unaccepted files: nothing written, a notice of 0", async () => {
    await showPlaylist();
    await store().importSongs([file("notes.txt"), file("x.mp3.bak")]);
    expect(await localdb.localBlobs.count()).toBe(0);
    expect(await queued()).toEqual([]);
    expect(store().toast).toEqual({ text: "已导入 0 首（音源保存在本机）", kind: "ok" });
  });

  it("without an active playlist it asks for one and writes nothing", async () => {
    await store().importSongs([file("a.mp3")]);
    expect(store().toast).toEqual({ text: "请先选择或新建一个歌单", kind: "warn" });
    expect(await localdb.songs.count()).toBe(0);
  });

  it("signed in: uploads every new song, records its cloud file and pushes once", async () => {
    await showPlaylist();
    useAppStore.setState({ profile });
    fake.api.filesPrepare.mockImplementation(async (name: string) =>
      name === "a.mp3"
        ? { file: { id: "f_a" }, upload_url: "/v1/files/f_a/upload" }
        : { file: { id: "f_b" } },
    );
    await store().importSongs([file("a.mp3", "", "abc"), file("b.wav", "audio/wav", "abc")]);
    // The two uploads run side by side: their order is not part of the contract.
    expect([...fake.api.filesPrepare.mock.calls].sort()).toEqual([
      ["a.mp3", ABC_SHA256, 3, "audio/mpeg", "audio"],
      ["b.wav", ABC_SHA256, 3, "audio/wav", "audio"],
    ]);
    expect(fake.api.filesUploadRaw).toHaveBeenCalledTimes(1);
    expect(fake.api.filesUploadRaw.mock.calls[0][0]).toBe("/v1/files/f_a/upload");
    const songs = store().songs.filter((s) => s.cloud_key);
    expect(
      songs.map((s) => [s.title, s.cloud_key, s.source, s.file_hash, s.file_size, s.version]),
    ).toEqual([
      ["a", "f_a", "cloud", ABC_SHA256, 3, 2],
      ["b", "f_b", "cloud", ABC_SHA256, 3, 2],
    ]);
    const updates = (await queued()).filter((o) => o.op_type === "update");
    expect(updates.map((o) => o.base_version)).toEqual([1, 1]);
    expect(updates[0].payload).toMatchObject({
      cloud_key: expect.any(String),
      file_hash: ABC_SHA256,
      file_size: 3,
      source: "cloud",
    });
    expect(fake.flush).toHaveBeenCalledTimes(1);
    expect(await localdb.localBlobs.count()).toBe(2);
    await vi.waitFor(() => expect(store().profile).toMatchObject({ cloud_used_bytes: 99 }));
    expect(store().lastSyncAt).not.toBeNull();
  });

  it("a failed upload during an import warns and leaves the others going", async () => {
    await showPlaylist();
    useAppStore.setState({ profile });
    fake.api.filesPrepare.mockImplementation(async (name: string) => {
      if (name === "a.mp3") throw new TypeError("Failed to fetch");
      return { file: { id: "f_b" } };
    });
    fake.flush.mockResolvedValue({ applied: 1, conflicts: 2 });
    const toasts: string[] = [];
    const unsubscribe = useAppStore.subscribe((s, before) => {
      if (s.toast && s.toast !== before.toast) toasts.push(`${s.toast.kind}:${s.toast.text}`);
    });
    await store().importSongs([file("a.mp3"), file("b.mp3")]);
    unsubscribe();
    expect(toasts).toEqual([
      "ok:已导入 2 首（音源保存在本机）",
      "warn:有 2 条改动在其他设备被修改过，未能同步",
      "warn:「a」上云失败，只留在本机：Failed to fetch",
    ]);
    expect(store().songs.find((s) => s.title === "a")).toMatchObject({
      source: "local",
      version: 1,
    });
    expect(store().songs.find((s) => s.title === "b")).toMatchObject({ source: "cloud" });
  });

  it("retries a busy answer with growing waits and ends with one notice naming the songs left local", async () => {
    await showPlaylist();
    useAppStore.setState({ profile });
    const waits: number[] = [];
    const realSetTimeout = globalThis.setTimeout;
    vi.spyOn(globalThis, "setTimeout").mockImplementation(((run: () => void, ms?: number) => {
      if ((ms ?? 0) >= 500) waits.push(ms ?? 0);
      return realSetTimeout(run, 0);
    }) as typeof setTimeout);
    const busy = () => new ApiError("服务繁忙，请稍后重试", 503);
    let bBusy = 2;
    fake.api.filesPrepare.mockImplementation(async (name: string) => {
      if (name === "c.mp3") throw new ApiError("云空间不足", 413);
      return { file: { id: "f_" + name }, upload_url: "/v1/files/f_" + name + "/upload" };
    });
    fake.api.filesUploadRaw.mockImplementation(async (url: string) => {
      if (url.includes("a.mp3")) throw busy();
      if (url.includes("b.mp3") && bBusy-- > 0) throw busy();
    });
    const toasts: string[] = [];
    const unsubscribe = useAppStore.subscribe((s, before) => {
      if (s.toast && s.toast !== before.toast) toasts.push(`${s.toast.kind}:${s.toast.text}`);
    });
    await store().importSongs([file("a.mp3"), file("b.mp3"), file("c.mp3")]);
    unsubscribe();

    const uploadsOf = (name: string) =>
      fake.api.filesUploadRaw.mock.calls.filter((call) => String(call[0]).includes(name)).length;
    expect(uploadsOf("a.mp3")).toBe(5);
    expect(uploadsOf("b.mp3")).toBe(3);
    expect(fake.api.filesPrepare.mock.calls.filter((call) => call[0] === "c.mp3")).toHaveLength(1);
    // a waits four times, each about twice as long as the one before; b twice. (2600 ms is the
    // toast's own timer.)
    const retryWaits = waits.filter((ms) => ms !== 2600);
    const within = (low: number, high: number) =>
      retryWaits.filter((ms) => ms >= low && ms <= high).length;
    expect(retryWaits).toHaveLength(6);
    expect([
      within(750, 1250),
      within(1500, 2500),
      within(3000, 5000),
      within(6000, 10000),
    ]).toEqual([2, 2, 1, 1]);
    expect(toasts).toEqual([
      "ok:已导入 3 首（音源保存在本机）",
      "warn:「a」、「c」上云失败，只留在本机：服务繁忙，请稍后重试",
    ]);
    expect(store().songs.find((s) => s.title === "b")).toMatchObject({ source: "cloud" });
    expect(store().songs.find((s) => s.title === "a")).toMatchObject({ source: "local" });
  });

  it("refuses a file over 64 MB before reading any file, and imports and uploads the rest", async () => {
    await showPlaylist();
    useAppStore.setState({ profile });
    fake.api.filesPrepare.mockResolvedValue({ file: { id: "f_small" } });
    const huge = file("整场录音.wav", "audio/wav");
    Object.defineProperty(huge, "size", { value: 2048 * 1024 * 1024 });
    Object.defineProperty(huge, "arrayBuffer", {
      value: () => Promise.reject(new Error("a 2 GB file must not be read")),
    });
    const toasts: string[] = [];
    let probedBeforeWarning = false;
    fake.probe.mockImplementation(async () => {
      probedBeforeWarning ||= toasts.length === 0;
      return 61000;
    });
    const unsubscribe = useAppStore.subscribe((s, before) => {
      if (s.toast && s.toast !== before.toast) toasts.push(`${s.toast.kind}:${s.toast.text}`);
    });
    await store().importSongs([file("small.mp3"), huge]);
    unsubscribe();
    expect(probedBeforeWarning).toBe(false);
    expect(toasts).toEqual([
      "warn:「整场录音」（2048.0 MB）超过单首 64 MB 的上限，未导入",
      "warn:已导入 1 首（音源保存在本机）；「整场录音」（2048.0 MB）超过单首 64 MB 的上限，未导入",
    ]);
    expect(fake.api.filesPrepare.mock.calls.map((call) => call[0])).toEqual(["small.mp3"]);
    expect(store().songs.map((s) => s.title)).not.toContain("整场录音");
    expect(await localdb.localBlobs.count()).toBe(1);
  });

  it("names the files no decoder reads and keeps none of them", async () => {
    await showPlaylist();
    const headerOnly = new Uint8Array(44);
    headerOnly.set(new TextEncoder().encode("RIFF"), 0);
    headerOnly.set(new TextEncoder().encode("WAVEfmt "), 8);
    new DataView(headerOnly.buffer).setUint32(16, 16, true);
    new DataView(headerOnly.buffer).setUint16(20, 1, true);
    new DataView(headerOnly.buffer).setUint16(22, 2, true);
    new DataView(headerOnly.buffer).setUint32(24, 44100, true);
    new DataView(headerOnly.buffer).setUint16(32, 4, true);
    headerOnly.set(new TextEncoder().encode("data"), 36);
    // The media element reads nothing from the text; the decoders then refuse it.
    fake.probe.mockImplementation(async (blob: File) => (blob.name === "good.mp3" ? 61000 : 0));
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await store().importSongs([
      file("空.mp3", "", ""),
      file("good.mp3"),
      file("说明.mp3", "", "这不是音频，只是一段文字"),
      new File([headerOnly], "只有头.wav"),
    ]);
    expect(store().toast).toEqual({
      text: "已导入 1 首（音源保存在本机）；「空」、「说明」、「只有头」无法读取音频，未导入",
      kind: "warn",
    });
    const kept = store().songs.filter((s) => s.playlist_id === "p" && !s.deleted_at);
    expect(kept.map((s) => s.title)).toEqual(["old", "good"]);
    expect(await localdb.localBlobs.count()).toBe(1);
    expect((await queued()).map((o) => o.op_type)).toEqual(["create"]);
  });

  it("stores the length a WAV's header states, not the media element's", async () => {
    await showPlaylist();
    const wav = new Uint8Array(44 + 8000);
    wav.set(new TextEncoder().encode("RIFF"), 0);
    wav.set(new TextEncoder().encode("WAVEfmt "), 8);
    const view = new DataView(wav.buffer);
    view.setUint32(16, 16, true);
    view.setUint16(20, 1, true);
    view.setUint16(22, 1, true);
    view.setUint32(24, 8000, true);
    view.setUint16(32, 1, true);
    wav.set(new TextEncoder().encode("data"), 36);
    view.setUint32(40, 8000, true);
    fake.probe.mockResolvedValue(0);
    await store().importSongs([new File([wav], "一秒.wav")]);
    expect(store().songs.find((s) => s.title === "一秒")).toMatchObject({ duration_ms: 1000 });
    expect(fake.probe).not.toHaveBeenCalled();
  });
});

describe("uploadSongToCloud", () => {
  async function localSong(extra = {}) {
    await seedPlaylist("p", 0);
    await localdb.songs.put(song("s", "p", 0, { title: "进场曲", ...extra }));
    await localdb.localBlobs.put({
      id: "s",
      blob: new Blob(["abc"]),
      name: "in.mp3",
      mime: "audio/mpeg",
      size: 3,
      created_at: 1,
    });
    await store().reload();
  }

  it.each([
    {
      name: "a pushed upload",
      push: () => Promise.resolve({ applied: 1, conflicts: 0 }),
      toast: { text: "「进场曲」已上传云空间，手机端已可播放", kind: "ok" },
    },
    {
      name: "a push with conflicts",
      push: () => Promise.resolve({ applied: 0, conflicts: 1 }),
      toast: {
        text: "「进场曲」已上传云空间，但有 1 条改动在其他设备被修改过，未能同步",
        kind: "warn",
      },
    },
    {
      name: "a failed push",
      push: () => Promise.reject(new Error("offline")),
      toast: { text: "「进场曲」已上传云空间（同步稍后自动重试）", kind: "warn" },
    },
  ])("tells the outcome of $name", async ({ push, toast }) => {
    await localSong();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.flush.mockImplementation(push);
    fake.api.filesPrepare.mockResolvedValue({ file: { id: "f_1" }, upload_url: "" });
    songUrlCache.set("s", { key: "1||", url: "blob:old" });
    await store().uploadSongToCloud("s");
    expect(fake.api.filesUploadRaw).not.toHaveBeenCalled();
    expect(songUrlCache.has("s")).toBe(false);
    expect(store().toast).toEqual(toast);
    expect(store().songs[0]).toMatchObject({ cloud_key: "f_1", source: "cloud" });
  });

  it.each([
    {
      name: "a song already in the cloud",
      extra: { cloud_key: "f_0" },
      drop: false,
      prepared: null,
      toast: { text: "该音乐已在云端", kind: "warn" },
    },
    {
      name: "a song without local audio",
      extra: {},
      drop: true,
      prepared: null,
      toast: { text: "未找到本地音源文件", kind: "err" },
    },
    {
      name: "a prepare reply without a file id",
      extra: {},
      drop: false,
      prepared: { upload_url: "/v1/x" },
      toast: { text: "「进场曲」上云失败：上传前置失败", kind: "err" },
    },
  ])("refuses $name and changes nothing", async ({ extra, drop, prepared, toast }) => {
    await localSong(extra);
    if (drop) await localdb.localBlobs.clear();
    fake.api.filesPrepare.mockResolvedValue(prepared);
    const before = await localdb.songs.get("s");
    await store().uploadSongToCloud("s");
    expect(store().toast).toEqual(toast);
    expect(await localdb.songs.get("s")).toEqual(before);
    expect(await queued()).toEqual([]);
    expect(fake.api.filesUploadRaw).not.toHaveBeenCalled();
    expect(fake.flush).not.toHaveBeenCalled();
  });

  it("a failed raw upload keeps the song local", async () => {
    await localSong();
    fake.api.filesPrepare.mockResolvedValue({
      file: { id: "f_1" },
      upload_url: "/v1/files/f_1/upload",
    });
    fake.api.filesUploadRaw.mockRejectedValue(new Error(""));
    await store().uploadSongToCloud("s");
    expect(store().toast).toEqual({ text: "「进场曲」上云失败：上传失败", kind: "err" });
    expect(store().songs[0]).toMatchObject({ source: "local", version: 1 });
    expect(await queued()).toEqual([]);
  });
});

it("sha256Hex writes 64 lower-case digits", async () => {
  expect(await sha256Hex(new Blob(["abc"]))).toBe(ABC_SHA256);
  expect(await sha256Hex(new Blob([]))).toBe(
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
  );
});
