import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../data/sync", () => ({
  flush: vi.fn(),
  pull: vi.fn(),
  loadSnapshot: vi.fn(),
  syncAll: vi.fn(),
}));
vi.mock("../../audio/audioEngine", () => ({ audioEngine: { stop: vi.fn() } }));
const exports = vi.hoisted(() => ({ m3u: vi.fn(), pack: vi.fn() }));
vi.mock("../playlistExport/playlistExport", () => ({
  exportPlaylistM3u: exports.m3u,
  exportPlaylistPackage: exports.pack,
}));

import { localdb } from "../../data/localdb";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { playlist, resetDatabase, song } from "../store/testSupport/records";
import { MusicView } from "./MusicView";
import { attachRoot, detachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
for (const side of ["clientWidth", "clientHeight"]) {
  Object.defineProperty(HTMLElement.prototype, side, { configurable: true, get: () => 900 });
}

let root: Root;
let host: HTMLElement;
const importSongs = vi.fn(async () => undefined);
const store = () => useAppStore.getState();

async function mount(titles: string[], locked = false) {
  await localdb.playlists.put(playlist("p", { locked: locked ? 1 : 0 }));
  await localdb.songs.bulkPut(
    titles.map((title, i) => song(`s${i}`, "p", i, { title, source: "cloud" })),
  );
  await store().reload();
  store().setActivePlaylist("p");
  useAppStore.setState({ importSongs });
  await act(async () => root.render(<MusicView />));
}

const titles = () => [...host.querySelectorAll(".song-row .song-title")].map((t) => t.textContent);
const button = (text: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;

function drop(files: File[]) {
  const view = host.querySelector(".music-view")!;
  const event = new Event("drop", { bubbles: true, cancelable: true });
  Object.assign(event, { dataTransfer: { files, items: [] } });
  act(() => {
    view.dispatchEvent(event);
  });
  return event;
}

async function search(text: string) {
  const input = host.querySelector<HTMLInputElement>('input[placeholder="搜索歌名 / 歌手"]')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(async () => {
  await resetDatabase();
  useAppStore.setState(initialAppData());
  importSongs.mockClear();
  ({ host, root } = attachRoot());
});

afterEach(async () => {
  await detachRoot({ host, root });
});

describe("MusicView", () => {
  it("imports only the accepted files of a drop and keeps the page on the workbench", async () => {
    await mount(["甲"]);
    const audio = new File(["x"], "song.wma", { type: "application/octet-stream" });
    const event = drop([new File(["t"], "notes.txt", { type: "text/plain" }), audio]);
    expect(event.defaultPrevented).toBe(true);
    expect(importSongs).toHaveBeenCalledWith([audio]);
  });

  it.each([
    [false, [new File(["t"], "a.txt", { type: "text/plain" })], "未识别到音频文件"],
    [true, [new File(["x"], "a.mp3", { type: "audio/mpeg" })], "歌单已锁定，无法导入"],
  ])("locked %s: dropping %o warns %s and imports nothing", async (locked, files, notice) => {
    await mount(["甲"], locked);
    drop(files);
    expect(store().toast).toEqual({ text: notice, kind: "warn" });
    expect(importSongs).not.toHaveBeenCalled();
  });

  it("sorts titles numerically, and says so when they are already sorted", async () => {
    await mount(["10 敬酒", "2 进场", "1 开场"]);
    await act(async () => button("一键排序").click());
    await vi.waitFor(() => expect(store().toast?.text).toBe("已按歌名排序 3 首"));
    expect(titles()).toEqual(["1 开场", "2 进场", "10 敬酒"]);
    await act(async () => button("一键排序").click());
    expect(store().toast).toEqual({ text: "当前已是排序后的顺序", kind: "ok" });
  });

  it("filters by search, counts within the filter and hides the grips", async () => {
    await mount(["开场", "进场", "敬酒"]);
    expect(host.querySelector(".music-count")?.textContent).toBe("共 3 首");
    expect(host.querySelectorAll(".song-grip")).toHaveLength(3);
    await search(" 场 ");
    expect(titles()).toEqual(["开场", "进场"]);
    expect(host.querySelector(".music-count")?.textContent).toBe("匹配 2 / 3 首");
    expect(host.querySelectorAll(".song-grip")).toHaveLength(0);
    expect(button("一键排序").disabled).toBe(true);
    await search("无");
    expect(host.querySelector(".music-empty")?.textContent).toBe("没有匹配「无」的音乐");
  });

  it("while locked shows the banner, hides grips and disables changes", async () => {
    await mount(["开场", "进场"], true);
    expect(host.querySelector(".warn-banner")?.textContent).toBe(
      "歌单已锁定：增删改与排序已禁用，仅可播放。再次点击「锁定歌单」解锁。",
    );
    expect(host.querySelectorAll(".song-grip")).toHaveLength(0);
    expect([button("导入音乐").disabled, button("重命名歌单").disabled]).toEqual([true, true]);
    expect(button("已锁定").disabled).toBe(false);
  });

  it.each([
    [false, [false, false, false, false, false, false, false]],
    [true, [true, true, false, false, false, false, true]],
  ])(
    "with the lock %s the song menu disables the entries that change the song",
    async (locked, off) => {
      await mount(["开场"], locked);
      const row = host.querySelector(".song-row")!;
      await act(async () => {
        row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 5 }));
      });
      const entries = [
        "重命名",
        "还原重命名",
        "收藏到",
        "剪辑音乐",
        "区间播放",
        "消除人声",
        "删除",
      ];
      expect(entries.map((entry) => button(entry).disabled)).toEqual(off);
    },
  );

  it("exports the playlist, showing the package's progress until it is built", async () => {
    await mount(["开场", "进场"], true);
    await act(async () => button("导出 m3u").click());
    expect(exports.m3u).toHaveBeenCalledWith(
      expect.objectContaining({ id: "p" }),
      store().songs.filter((s) => s.playlist_id === "p"),
    );
    let finish = () => undefined as void;
    exports.pack.mockImplementation(async (_playlist, _songs, onProgress) => {
      onProgress(1, 2);
      await new Promise<void>((ok) => (finish = ok));
    });
    await act(async () => button("导出歌单包").click());
    expect(button("打包中 1/2…").disabled).toBe(true);
    await act(async () => finish());
    expect(button("导出歌单包").disabled).toBe(false);
  });

  it.each([
    ["剪辑音乐", "仅本地音乐可进入剪辑"],
    ["消除人声", "仅本地音乐可消除人声"],
  ])("%s on a cloud-only song refuses and stays on the view", async (entry, notice) => {
    await mount(["开场"]);
    const row = host.querySelector(".song-row")!;
    await act(async () => {
      row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 5, clientY: 5 }));
    });
    await act(async () => button(entry).click());
    await vi.waitFor(() => expect(store().toast).toEqual({ text: notice, kind: "warn" }));
    expect(store().view).toBe("music");
  });
});
