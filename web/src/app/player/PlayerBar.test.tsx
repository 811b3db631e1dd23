import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  engine: { setVolume: vi.fn(), getPeaks: vi.fn(async () => [0.5, 1]), stop: vi.fn() },
  draw: vi.fn(),
}));
vi.mock("../../audio/audioEngine", () => ({ audioEngine: fake.engine }));
vi.mock("./drawWaveform", () => ({ drawWaveform: fake.draw }));
vi.mock("./barGeometry", async (original) => {
  const real = await original<typeof import("./barGeometry")>();
  return { ...real, songInfoLines: vi.fn(real.songInfoLines) };
});
vi.mock("../store/songSources", async (original) => ({
  ...(await original<typeof import("../store/songSources")>()),
  resolveSongUrl: async () => "blob:song",
}));

import { playPosition } from "../../audio/playPosition";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { playlist, song } from "../store/testSupport/records";
import { songInfoLines } from "./barGeometry";
import { PlayerBar } from "./PlayerBar";
import { attachRoot, detachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// The virtual up-next list lays out rows only for a box with a size.
for (const side of ["clientWidth", "clientHeight"]) {
  Object.defineProperty(HTMLElement.prototype, side, { configurable: true, get: () => 320 });
}

let root: Root;
let host: HTMLElement;
const actions = {
  seek: vi.fn(async () => undefined),
  updatePlaylist: vi.fn(async () => undefined),
  playSong: vi.fn(async () => undefined),
};

const songs = [
  song("a", "p", 0, { title: "开场", duration_ms: 200_000 }),
  song("b", "p", 1, { title: "进场", artist: "乐队", duration_ms: 240_000 }),
  song("c", "p", 2, { title: "敬酒", deleted_at: 5 }),
];

async function mount(state: Partial<ReturnType<typeof initialAppData>> = {}) {
  useAppStore.setState({
    ...initialAppData(),
    ...actions,
    playlists: [playlist("p", { name: "婚礼", loop_mode: "list_loop" })],
    songs,
    activePlaylistId: "p",
    ...state,
  });
  ({ host, root } = attachRoot());
  await act(async () => root.render(<PlayerBar />));
}

const text = (selector: string) => host.querySelector(selector)?.textContent;
const times = () => [...host.querySelectorAll(".pb-time")].map((t) => t.textContent);

function pointer(type: string, clientX: number) {
  const wave = host.querySelector(".pb-wave")!;
  wave.getBoundingClientRect = () => ({ left: 100, width: 400 }) as DOMRect;
  act(() => {
    wave.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX, pointerId: 1 }));
  });
}

beforeEach(() => {
  Object.values(actions).forEach((a) => a.mockClear());
  fake.draw.mockClear();
  act(() => playPosition.publish(0));
});

afterEach(async () => {
  await detachRoot({ host, root });
});

describe("PlayerBar", () => {
  it("without a current song shows the idle texts and ignores the bar", async () => {
    await mount();
    expect(text(".pb-title")).toBe("未在播放");
    expect(text(".pb-sub")).toBe("从歌单中选择一首开始");
    expect(times()).toEqual(["00:00", "00:00"]);
    pointer("pointerdown", 300);
    pointer("pointerup", 300);
    expect(actions.seek).not.toHaveBeenCalled();
  });

  it.each([
    [300, 100_000],
    [50, 0],
    [900, 200_000],
  ])("releasing the pointer at x %d seeks to %d ms", async (x, ms) => {
    await mount({ currentSongId: "a" });
    pointer("pointerdown", 200);
    pointer("pointermove", x);
    pointer("pointerup", x);
    expect(actions.seek).toHaveBeenCalledExactlyOnceWith(ms);
  });

  it("a song without a length cannot be sought", async () => {
    await mount({ songs: [song("z", "p", 0, { duration_ms: 0 })], currentSongId: "z" });
    pointer("pointerdown", 300);
    pointer("pointerup", 300);
    expect(actions.seek).not.toHaveBeenCalled();
    expect(host.querySelector("canvas")?.dataset.progress).toBe("0.00");
  });

  it("shows the song, its segment length and the lock", async () => {
    const segmented = { ...songs[1], segment_start_ms: 60_000, segment_end_ms: 90_000 };
    await mount({ songs: [segmented], currentSongId: "b", locked: true });
    act(() => playPosition.publish(60_400));
    expect(text(".pb-title")).toBe("进场");
    expect(text(".pb-sub")).toBe("乐队 · 歌单已锁定");
    expect(times()).toEqual(["00:00", "00:30"]);
    const marker = host.querySelector<HTMLElement>(".pb-segment")!;
    expect([marker.style.left, marker.style.width]).toEqual(["25%", "12.5%"]);
    expect(host.querySelector<HTMLButtonElement>(".pb-loop")!.disabled).toBe(true);
  });

  it("cycles the active playlist's loop mode", async () => {
    await mount({ currentSongId: "a" });
    const loop = host.querySelector<HTMLButtonElement>(".pb-loop")!;
    expect(loop.textContent).toBe("列表循环");
    act(() => loop.click());
    expect(actions.updatePlaylist).toHaveBeenCalledWith("p", { loop_mode: "single_loop" });
  });

  it("lists every live song of the playlist up next, the current one included", async () => {
    await mount({ currentSongId: "b" });
    act(() => host.querySelector<HTMLButtonElement>(".pb-upnext-toggle")!.click());
    expect(text(".pb-upnext-head")).toBe("婚礼 · 接下来播放");
    const rows = [...host.querySelectorAll(".pb-upnext-row")];
    expect(rows.map((r) => r.querySelector(".pb-upnext-title")?.textContent)).toEqual([
      "开场",
      "进场",
    ]);
    expect(rows[1].classList.contains("current")).toBe(true);
    act(() => (rows[0] as HTMLButtonElement).click());
    expect(actions.playSong).toHaveBeenCalledWith(songs[0]);
    expect(host.querySelector(".pb-upnext")).toBeNull();
  });

  it("closes up next on a mouse-down outside it", async () => {
    await mount({ songs: [], currentSongId: null });
    act(() => host.querySelector<HTMLButtonElement>(".pb-upnext-toggle")!.click());
    expect(text(".pb-upnext-empty")).toBe("当前歌单暂无曲目");
    act(() => {
      document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(host.querySelector(".pb-upnext")).toBeNull();
  });

  it.each([
    [5_000, 20_000, 19_000, ["00:14", "00:15"]],
    [5_000, 20_000, 3_000, ["00:00", "00:15"]],
    [5_000, 20_000, 20_600, ["00:15", "00:15"]],
    [0, 20_000, 12_000, ["00:12", "00:20"]],
  ])(
    "counts a %i–%i ms segment's clock within the segment at position %i",
    async (start, end, position, shown) => {
      const segmented = { ...songs[1], segment_start_ms: start, segment_end_ms: end };
      await mount({ songs: [segmented], currentSongId: "b" });
      act(() => playPosition.publish(position));
      expect(times()).toEqual(shown);
    },
  );

  it("moves the thumb per thousandth of the song and redraws the waveform when a bar turns played", async () => {
    await mount({ currentSongId: "a", playing: true });
    await act(async () => undefined);
    const barRenders = vi.mocked(songInfoLines).mock.calls.length;
    const draws = fake.draw.mock.calls.length;
    const thumb = () => host.querySelector<HTMLElement>(".pb-thumb")!.style.left;
    for (let frame = 1; frame <= 60; frame++) act(() => playPosition.publish(frame * 16.7));
    expect(vi.mocked(songInfoLines).mock.calls.length).toBe(barRenders);
    expect(fake.draw.mock.calls.length).toBe(draws);
    expect(times()[0]).toBe("00:01");
    expect(thumb()).toBe("0.5%");
    // The song is 200 s long with two bars, whose middles are at 50 s and 150 s.
    for (const [ms, drawn] of [
      [50_000, 25],
      [60_000, 25],
      [149_900, 25],
      [150_000, 75],
    ]) {
      act(() => playPosition.publish(ms));
      const [, peaks, progress] = fake.draw.mock.calls.at(-1)!;
      expect(peaks).toEqual([0.5, 1]);
      expect(progress).toBe(drawn);
    }
    expect(fake.draw.mock.calls.length - draws).toBe(2);
    expect(thumb()).toBe("75%");
  });

  it("hands the store's volume to the engine", async () => {
    await mount({ volume: 0.4 });
    expect(fake.engine.setVolume).toHaveBeenLastCalledWith(0.4);
  });
});
