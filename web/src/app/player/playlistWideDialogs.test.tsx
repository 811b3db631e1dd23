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

import { localdb } from "../../data/localdb";
import type { Song } from "../../data/records";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { playlist, resetDatabase, song } from "../store/testSupport/records";
import { BatchMetaDialog } from "./BatchMetaDialog";
import { PlaylistFadeDialog } from "./PlaylistFadeDialog";
import { attachRoot, detachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
const onClose = vi.fn();
const store = () => useAppStore.getState();

async function seed(songs: Song[], activeLocked = false) {
  await localdb.playlists.bulkPut([
    playlist("show", { locked: activeLocked ? 1 : 0 }),
    playlist("wide", { sort_order: 1 }),
  ]);
  await localdb.songs.bulkPut(songs);
  await store().reload();
  store().setActivePlaylist("show");
}

async function open(dialog: "meta" | "fade", locked = false) {
  const Dialog = dialog === "meta" ? BatchMetaDialog : PlaylistFadeDialog;
  await act(async () =>
    root.render(<Dialog playlistId="wide" locked={locked} onClose={onClose} />),
  );
}

const button = (label: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent === label)!;

async function fill(placeholder: string, value: string) {
  const input = host.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function slide(index: number, value: number) {
  const input = host.querySelectorAll<HTMLInputElement>('input[type="range"]')[index];
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, String(value));
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

/** Clicks and waits until the writes it started are done. */
async function click(label: string) {
  await act(async () => button(label).click());
  await vi.waitFor(() => expect(host.textContent).not.toContain("应用中…"));
}

const rows = async () =>
  (await localdb.songs.where("playlist_id").equals("wide").sortBy("sort_order"))
    .filter((s) => !s.deleted_at)
    .map((s) => ({
      artist: s.artist,
      album: s.album,
      fade_in_ms: s.fade_in_ms,
      fade_out_ms: s.fade_out_ms,
      version: s.version,
    }));

const ARTIST = "如：现场乐队 / 留空不改";
const ALBUM = "如：2026 婚礼精选 / 留空不改";

beforeEach(async () => {
  await resetDatabase();
  useAppStore.setState(initialAppData());
  onClose.mockClear();
  ({ host, root } = attachRoot());
});

afterEach(async () => {
  await detachRoot({ host, root });
});

describe("BatchMetaDialog", () => {
  const three = () => [
    song("w0", "wide", 0, { artist: "甲", album: "旧" }),
    song("w1", "wide", 1, { artist: "乙", album: "精选" }),
    song("w2", "wide", 2, { artist: null, album: null }),
    song("gone", "wide", 3, { deleted_at: 9 }),
  ];

  it("sets only the album, keeps each artist and counts only the songs it changed", async () => {
    await seed(three());
    await open("meta");
    expect(host.querySelector(".dlg-message")?.textContent).toBe(
      "将应用到本歌单全部 3 首；留空的字段不修改。",
    );
    await fill(ALBUM, "  精选 ");
    await click("应用到全部");
    expect(await rows()).toMatchObject([
      { artist: "甲", album: "精选", version: 2 },
      { artist: "乙", album: "精选", version: 1 },
      { artist: null, album: "精选", version: 2 },
    ]);
    expect(store().toast).toEqual({
      text: "已批量更新 2 首的元数据（歌手/专辑，应用内生效）",
      kind: "ok",
    });
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    ["", ""],
    ["  ", " "],
  ])("with artist %j and album %j only warns", async (artist, album) => {
    await seed(three());
    await open("meta");
    await fill(ARTIST, artist);
    await fill(ALBUM, album);
    await click("应用到全部");
    expect(store().toast).toEqual({ text: "歌手与专辑都为空，无需修改", kind: "warn" });
    expect(onClose).not.toHaveBeenCalled();
    expect((await rows()).every((r) => r.version === 1)).toBe(true);
  });

  it("under the active playlist's live lock keeps the lock notice and reports no success", async () => {
    await seed(three(), true);
    await open("meta");
    await fill(ARTIST, "乐队");
    await click("应用到全部");
    expect(store().toast).toEqual({ text: "歌单已锁定，无法修改", kind: "warn" });
    expect(onClose).not.toHaveBeenCalled();
    expect(button("应用到全部").disabled).toBe(false);
    expect((await rows()).every((r) => r.version === 1)).toBe(true);
  });

  it("is disabled for a locked playlist", async () => {
    await seed(three());
    await open("meta", true);
    expect(button("应用到全部").disabled).toBe(true);
  });
});

describe("PlaylistFadeDialog", () => {
  const twelve = () =>
    Array.from({ length: 12 }, (_, i) =>
      song(`w${i}`, "wide", i, i === 2 ? { fade_in_ms: 1500, fade_out_ms: 2000 } : {}),
    );
  const sliderTexts = () => [...host.querySelectorAll(".ss-slider span")].map((s) => s.textContent);

  it("opens with the first faded song's values and applies them to all twelve", async () => {
    await seed(twelve());
    await open("fade");
    expect(sliderTexts()).toEqual(["淡入 1.5 秒", "淡出 2.0 秒"]);
    expect(host.querySelector(".dlg-message")?.textContent).toBe(
      "将覆盖歌单内全部 12 首的淡入/淡出设置（下次播放生效）； 想彻底关闭还需清空 设置 → 播放默认 里的淡入淡出。",
    );
    await click("应用到全部");
    const after = await rows();
    expect(after.every((r) => r.fade_in_ms === 1500 && r.fade_out_ms === 2000)).toBe(true);
    expect(after[2].version).toBe(1);
    expect(store().toast).toEqual({
      text: "已为 12 首设置淡入 1.5s / 淡出 2s（下次播放生效）",
      kind: "ok",
    });
  });

  it.each([
    [300, 40_000, ["淡入 0.5 秒", "淡出 30.0 秒"], [500, 30_000]],
    [1_240, 2_260, ["淡入 1.0 秒", "淡出 2.5 秒"], [1_000, 2_500]],
  ])(
    "shows a fade of %i / %i ms on the sliders' steps and applies what it shows",
    async (fadeIn, fadeOut, texts, applied) => {
      await seed([song("w0", "wide", 0, { fade_in_ms: fadeIn, fade_out_ms: fadeOut })]);
      await open("fade");
      expect(sliderTexts()).toEqual(texts);
      const sliders = [...host.querySelectorAll<HTMLInputElement>('input[type="range"]')];
      expect(sliders.map((s) => s.value)).toEqual(texts.map((t) => String(parseFloat(t.slice(3)))));
      await click("应用到全部");
      const [row] = await rows();
      expect([row.fade_in_ms, row.fade_out_ms]).toEqual(applied);
    },
  );

  it("refuses to apply two zero fades, while switching off sets every song to 0 and 0", async () => {
    await seed(twelve());
    await open("fade");
    await slide(0, 0);
    await slide(1, 0);
    await click("应用到全部");
    expect(store().toast?.text).toBe("淡入淡出都是 0 秒，相当于关闭——如确认请点「关闭整单淡变」");
    expect(onClose).not.toHaveBeenCalled();
    await click("关闭整单淡变");
    expect((await rows()).every((r) => r.fade_in_ms === 0 && r.fade_out_ms === 0)).toBe(true);
    expect(store().toast).toEqual({ text: "已关闭整单淡变（12 首，下次播放生效）", kind: "ok" });
  });

  it("opens at 0 and 0 without any faded song, and its buttons follow the given lock", async () => {
    await seed([song("w0", "wide", 0)]);
    await open("fade", true);
    expect(sliderTexts()).toEqual(["淡入 0.0 秒", "淡出 0.0 秒"]);
    expect([button("关闭整单淡变").disabled, button("应用到全部").disabled]).toEqual([true, true]);
    expect(button("取消").disabled).toBe(false);
  });

  it("under the active playlist's live lock shows no success notice", async () => {
    await seed(twelve(), true);
    await open("fade");
    await click("关闭整单淡变");
    expect(store().toast).toEqual({ text: "歌单已锁定，无法修改", kind: "warn" });
    expect(onClose).not.toHaveBeenCalled();
  });
});
