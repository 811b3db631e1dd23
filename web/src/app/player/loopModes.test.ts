import { describe, expect, it } from "vitest";
import type { Song } from "../../data/records";
import {
  barPlayed,
  drawnProgress,
  pointerFraction,
  progressPercent,
  segmentMarker,
  songInfoLines,
} from "./barGeometry";
import { formatMmSs } from "../../audio/timeText";
import { loopModeLabel, loopModeTooltip, nextLoopMode, segmentDurationMs } from "./loopModes";

type Modes = Pick<Song, "play_mode" | "fade_in_ms" | "fade_out_ms">;
const plain: Modes = { play_mode: "sequence", fade_in_ms: 0, fade_out_ms: 0 };

describe("loop-mode cycle", () => {
  it.each([
    ["sequence", "list_loop"],
    ["list_loop", "single_loop"],
    ["single_loop", "stop"],
    ["stop", "sequence"],
    [undefined, "sequence"],
    ["shuffle", "sequence"],
  ])("after %s comes %s", (mode, next) => {
    expect(nextLoopMode(mode)).toBe(next);
  });

  it("four clicks return to the first mode", () => {
    let mode = nextLoopMode("list_loop");
    for (let i = 0; i < 3; i++) mode = nextLoopMode(mode);
    expect(mode).toBe("list_loop");
  });
});

describe("loop button texts", () => {
  it.each<[string | undefined, Modes | null, string]>([
    [
      "list_loop",
      { play_mode: "sequence", fade_in_ms: 2000, fade_out_ms: 0 },
      "列表循环 ·淡2.0/0.0s",
    ],
    [
      "list_loop",
      { play_mode: "stop_after", fade_in_ms: 2000, fade_out_ms: 0 },
      "列表循环 ·单曲 ·淡2.0/0.0s",
    ],
    ["single_loop", { ...plain, play_mode: "loop" }, "单曲循环 ·单曲"],
    ["stop", { ...plain, fade_out_ms: 1250 }, "播完停止 ·淡0.0/1.3s"],
    [undefined, null, "顺序播放"],
    ["weird", plain, "顺序播放"],
  ])("%s with %o reads %s", (mode, song, label) => {
    expect(loopModeLabel(mode, song)).toBe(label);
  });

  it.each<[Modes | null, string]>([
    [
      { ...plain, play_mode: "loop" },
      "本单曲已设「单曲循环」，优先于歌单模式；点击切换歌单播放模式",
    ],
    [
      { ...plain, play_mode: "stop_after" },
      "本单曲已设「播完停止」，优先于歌单模式；点击切换歌单播放模式",
    ],
    [plain, "点击切换歌单播放模式"],
    [null, "点击切换歌单播放模式"],
  ])("tooltip for %o", (song, tooltip) => {
    expect(loopModeTooltip(song)).toBe(tooltip);
  });
});

describe("bar time texts and geometry", () => {
  const withSegment = {
    duration_ms: 240_000,
    segment_start_ms: 60_000,
    segment_end_ms: 90_000,
  };

  it.each([
    [{ duration_ms: 240_000 }, "04:00"],
    [withSegment, "00:30"],
    [{ duration_ms: 240_000, segment_start_ms: 60_000 }, "03:00"],
    [{ duration_ms: 240_000, segment_end_ms: 90_000 }, "01:30"],
    [{ duration_ms: 240_000, segment_start_ms: 100_000, segment_end_ms: 90_000 }, "02:20"],
    [{ duration_ms: 0 }, "00:00"],
  ])("the length of %o reads %s", (song, text) => {
    expect(formatMmSs(segmentDurationMs(song as Song))).toBe(text);
  });

  it("marks the segment of a 240 s song from 60 s to 90 s at 25 % for 12.5 %", () => {
    expect(segmentMarker(withSegment as Song)).toEqual({ leftPercent: 25, widthPercent: 12.5 });
    expect(segmentMarker({ duration_ms: 240_000, segment_start_ms: 60_000 } as Song)).toBeNull();
  });

  it.each([
    [150, 100, 200, 0.25],
    [50, 100, 200, 0],
    [400, 100, 200, 1],
    [10, 0, 0, 0],
  ])("pointer at %d on a bar from %d, %d wide, is fraction %d", (x, left, width, fraction) => {
    expect(pointerFraction(x, left, width)).toBe(fraction);
  });

  it.each([
    [30_000, 120_000, null, 25],
    [500_000, 120_000, null, 100],
    [30_000, 0, null, 0],
    [30_000, 120_000, 0.6, 60],
  ])("position %d of %d dragged at %s is %d %", (position, total, drag, percent) => {
    expect(progressPercent(position, total, drag)).toBe(percent);
  });

  it("counts a bar as played once its middle is behind the progress", () => {
    expect([0, 1, 2, 3].map((i) => barPlayed(i, 4, 37.5))).toEqual([true, true, false, false]);
  });

  it.each([
    { bars: 4, progress: 0, drawn: 0 },
    { bars: 4, progress: 12.4, drawn: 0 },
    { bars: 4, progress: 12.5, drawn: 12.5 },
    { bars: 4, progress: 37.4, drawn: 12.5 },
    { bars: 4, progress: 37.5, drawn: 37.5 },
    { bars: 4, progress: 100, drawn: 87.5 },
    { bars: 0, progress: 41.3, drawn: 41.3 },
  ])("with $bars bars progress $progress % is drawn at $drawn %", ({ bars, progress, drawn }) => {
    expect(drawnProgress(bars, progress)).toBe(drawn);
    const played = (p: number) => Array.from({ length: bars }, (_, i) => barPlayed(i, bars, p));
    expect(played(drawnProgress(bars, progress))).toEqual(played(progress));
  });

  it.each([
    [null, false, "未在播放", "从歌单中选择一首开始"],
    [{ title: "婚礼进行曲", artist: null }, false, "婚礼进行曲", "—"],
    [{ title: "婚礼进行曲", artist: "乐队" }, true, "婚礼进行曲", "乐队 · 歌单已锁定"],
  ])("info lines of %o (locked %s)", (song, locked, title, sub) => {
    expect(songInfoLines(song, locked)).toEqual({ title, sub });
  });
});
