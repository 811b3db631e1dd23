import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  fileUrl: vi.fn(),
  saveBlob: vi.fn(),
  saveText: vi.fn(),
}));

vi.mock("../../api/api", () => ({ api: { fileUrl: fake.fileUrl } }));
vi.mock("../../lib/fileSave", async () =>
  (await import("../../lib/testSupport/fakeFileSave")).fakeFileSave(fake),
);

import { API_BASE } from "../../api/config";
import { localdb } from "../../data/localdb";
import type { Song } from "../../data/records";
import { readZipBack, ZIP_TEST_BUDGET } from "../../lib/testSupport/readZip";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { keepBlobsReadable } from "../store/testSupport/blobRows";
import { playlist, resetDatabase, song } from "../store/testSupport/records";
import {
  audioExtension,
  buildM3uLines,
  exportPlaylistM3u,
  exportPlaylistPackage,
  packageEntryName,
} from "./playlistExport";

const network = vi.fn();
const list = playlist("p1", { name: "婚礼" });

beforeEach(async () => {
  await resetDatabase();
  useAppStore.setState(initialAppData());
  fake.fileUrl.mockReset();
  fake.saveBlob.mockReset().mockResolvedValue("saved");
  fake.saveText.mockReset().mockResolvedValue("saved");
  network.mockReset().mockRejectedValue(new Error("offline"));
  vi.stubGlobal("fetch", network);
  keepBlobsReadable();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

async function storeAudio(id: string, bytes: number[], type: string) {
  const blob = new Blob([new Uint8Array(bytes)], { type });
  await localdb.localBlobs.put({
    id,
    blob,
    name: "a",
    mime: type,
    size: bytes.length,
    created_at: 1,
  });
}

function toast() {
  return useAppStore.getState().toast;
}

describe("buildM3uLines", () => {
  it("writes cloud, web and local-only songs with their durations", () => {
    const songs: Song[] = [
      song("a", "p1", 0, {
        title: "入场",
        artist: "乐队",
        duration_ms: 1500,
        cloud_key: "k1",
        local_path: "https://x/y.mp3",
      }),
      song("b", "p1", 1, {
        title: "敬酒",
        artist: "",
        duration_ms: 2499,
        local_path: "https://cdn.example/b.mp3",
      }),
      song("c", "p1", 2, {
        title: "送客",
        duration_ms: undefined as unknown as number,
        local_path: "C:\\m\\c.mp3",
      }),
    ];
    expect(buildM3uLines("婚礼", songs)).toEqual([
      "#EXTM3U",
      "#PLAYLIST:婚礼",
      "# 「入场」的云端地址需在本应用登录后播放（导出时未能取得可直接播放的地址）",
      "#EXTINF:2,乐队 - 入场",
      `${API_BASE}/files/stream/k1`,
      "#EXTINF:2,敬酒",
      "https://cdn.example/b.mp3",
      "#EXTINF:0,送客",
      "# 本机文件：送客（需在安装本应用的设备上播放）",
    ]);
  });

  it("folds line breaks so no title or address adds a line", () => {
    const songs = [
      song("a", "p1", 0, { title: "一\n二", artist: "甲\r\n乙", local_path: "https://x/\ra.mp3" }),
    ];
    expect(buildM3uLines("婚\n礼", songs)).toEqual([
      "#EXTM3U",
      "#PLAYLIST:婚 礼",
      "#EXTINF:1,甲 乙 - 一 二",
      "https://x/ a.mp3",
    ]);
  });
});

describe("exportPlaylistM3u", () => {
  it.each([
    ["saved", true],
    ["downloaded", true],
    ["canceled", false],
  ])("answer %s returns %s", async (answer, result) => {
    fake.saveText.mockResolvedValue(answer);
    const songs = [song("a", "p1", 0), song("b", "p1", 1)];
    expect(await exportPlaylistM3u(list, songs)).toBe(result);
    const [name, text, exts] = fake.saveText.mock.calls[0];
    expect([name, exts]).toEqual(["婚礼.m3u", ["m3u"]]);
    expect(text).toBe(buildM3uLines("婚礼", songs).join("\n"));
    expect(toast()?.text ?? null).toBe(result ? "已导出 m3u（2 首）" : null);
  });
});

describe("cloud songs in an exported M3U", () => {
  it("carry signed addresses a player opens, with their expiry; local songs keep theirs", async () => {
    const exp = Math.floor(new Date(2027, 0, 8, 9, 30).getTime() / 1000);
    fake.fileUrl.mockImplementation(async (key: string) =>
      key === "k2"
        ? Promise.reject(new Error("offline"))
        : { url: `/v1/files/stream/${key}?exp=${exp}&sig=s-${key}` },
    );
    const songs = [
      song("a", "p1", 0, { title: "入场", duration_ms: 1000, cloud_key: "k1" }),
      song("b", "p1", 1, { title: "敬酒", duration_ms: 1000, cloud_key: "k2" }),
      song("c", "p1", 2, {
        title: "网络",
        duration_ms: 1000,
        local_path: "https://cdn.example/c.mp3",
      }),
    ];
    await exportPlaylistM3u(list, songs);
    const origin = new URL(API_BASE).origin;
    expect(fake.saveText.mock.calls[0][1].split("\n")).toEqual([
      "#EXTM3U",
      "#PLAYLIST:婚礼",
      "# 云端歌曲的地址在 2027-01-08 09:30 前可直接播放，过期后请重新导出",
      "#EXTINF:1,入场",
      `${origin}/v1/files/stream/k1?exp=${exp}&sig=s-k1`,
      "# 「敬酒」的云端地址需在本应用登录后播放（导出时未能取得可直接播放的地址）",
      "#EXTINF:1,敬酒",
      `${API_BASE}/files/stream/k2`,
      "#EXTINF:1,网络",
      "https://cdn.example/c.mp3",
    ]);
  });
});

describe("package names", () => {
  it.each([
    ["audio/mpeg", "mp3"],
    ["audio/mp3", "mp3"],
    ["audio/flac", "flac"],
    ["audio/ogg", "ogg"],
    ["audio/x-m4a", "m4a"],
    ["audio/mp4", "m4a"],
    ["audio/aac", "wav"],
    ["", "wav"],
  ])("type %j gets .%s", (type, ext) => {
    expect(audioExtension(type)).toBe(ext);
  });

  it.each([
    [1, "a/b:c", "01-a_b_c.wav"],
    [10, "x", "10-x.wav"],
    [100, "y", "100-y.wav"],
  ])("song %i titled %j is %s", (position, title, name) => {
    expect(packageEntryName(position, title, "")).toBe(name);
  });
});

describe("exportPlaylistPackage", () => {
  async function savedArchive() {
    const [name, blob, exts] = fake.saveBlob.mock.calls[0];
    expect([name, exts]).toEqual(["婚礼-歌单包.zip", ["zip"]]);
    return readZipBack(blob);
  }

  const text = (bytes: number[]) =>
    new TextDecoder("utf-8", { ignoreBOM: true }).decode(new Uint8Array(bytes));

  it(
    "packs local and cloud audio, leaves gaps for failures and names them in the notice",
    ZIP_TEST_BUDGET,
    async () => {
      const songs = [
        song("a", "p1", 0, { title: "开场", cloud_key: "ka" }),
        song("b", "p1", 1, { title: "敬酒", cloud_key: "kb", duration_ms: 3000 }),
        song("c", "p1", 2, { title: "失败曲" }),
        song("d", "p1", 3, { title: "网络坏", cloud_key: "kd" }),
      ];
      await storeAudio("a", [1, 2, 3], "audio/mpeg");
      fake.fileUrl.mockImplementation(async (key: string) => ({
        url: `/v1/files/stream/${key}?sig=1`,
      }));
      network.mockImplementation(async (url: string) =>
        url.includes("/kb?")
          ? new Response(new Uint8Array([7, 7]), { headers: { "content-type": "audio/flac" } })
          : new Response("gone", { status: 404 }),
      );
      const progress: [number, number][] = [];
      const result = await exportPlaylistPackage(list, songs, (d, t) => progress.push([d, t]));

      expect(result).toEqual({ canceled: false, failed: ["失败曲", "网络坏"], total: 4 });
      expect(progress).toEqual([
        [0, 4],
        [1, 4],
        [2, 4],
        [3, 4],
        [4, 4],
      ]);
      // The stored copy is used: no request for the first song's cloud copy.
      expect(fake.fileUrl.mock.calls.map(([k]) => k)).toEqual(["kb", "kd"]);
      const archive = await savedArchive();
      expect(archive.bad).toBeNull();
      expect(archive.files.map((f) => f.name)).toEqual([
        "01-开场.mp3",
        "02-敬酒.flac",
        "播放清单.m3u8",
      ]);
      expect(archive.files[0].data).toEqual([1, 2, 3]);
      expect(archive.files[1].data).toEqual([7, 7]);
      const m3u8 = archive.files[2].data;
      expect(m3u8.slice(0, 3)).toEqual([0xef, 0xbb, 0xbf]);
      expect(text(m3u8.slice(3))).toBe(
        [
          "#EXTM3U",
          "#PLAYLIST:婚礼",
          "#EXTINF:1,开场",
          "01-开场.mp3",
          "#EXTINF:3,敬酒",
          "02-敬酒.flac",
          "#EXTINF:1,失败曲",
          "# 导出失败：失败曲",
          "#EXTINF:1,网络坏",
          "# 导出失败：网络坏",
        ].join("\r\n"),
      );
      expect(toast()).toMatchObject({
        text: "歌单包已导出：2 首成功，失败 2 首（失败曲、网络坏）已写入清单注释",
        kind: "warn",
      });
    },
  );

  it(
    "an empty list gives only the playlist file and the success notice",
    ZIP_TEST_BUDGET,
    async () => {
      expect(await exportPlaylistPackage(list, [])).toEqual({
        canceled: false,
        failed: [],
        total: 0,
      });
      const archive = await savedArchive();
      expect(archive.files.map((f) => [f.name, text(f.data)])).toEqual([
        ["播放清单.m3u8", "\uFEFF#EXTM3U\r\n#PLAYLIST:婚礼"],
      ]);
      expect(toast()).toMatchObject({ text: "歌单包已导出：0 首音频 + 播放清单.m3u8", kind: "ok" });
    },
  );

  it("a cancelled save returns canceled with no failures and no notice", async () => {
    fake.saveBlob.mockResolvedValue("canceled");
    const result = await exportPlaylistPackage(list, [song("x", "p1", 0)]);
    expect(result).toEqual({ canceled: true, failed: [], total: 1 });
    expect(toast()).toBeNull();
  });

  it("fetches only web or same-origin paths", async () => {
    (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(
      "http://localhost:5173/",
    );
    network.mockImplementation(
      async () => new Response(new Uint8Array([5]), { headers: { "content-type": "audio/ogg" } }),
    );
    const songs = [
      song("w", "p1", 0, { title: "web", local_path: "https://cdn.example/w.ogg" }),
      song("r", "p1", 1, { title: "rel", local_path: "/demo-audio/r.ogg" }),
      song("f", "p1", 2, { title: "file", local_path: "file:///etc/passwd" }),
    ];
    const result = await exportPlaylistPackage(list, songs);
    expect(result.failed).toEqual(["file"]);
    expect(network.mock.calls.map(([u]) => u)).toEqual([
      "https://cdn.example/w.ogg",
      "http://localhost:5173/demo-audio/r.ogg",
    ]);
  });
});
