import { describe, expect, it } from "vitest";
import type { Song } from "../../data/records";
import {
  effectiveBounds,
  endAt,
  hitHandle,
  initialBounds,
  loadedBounds,
  msAtX,
  segmentPatch,
  splitTime,
  startAt,
  typedMs,
} from "./segmentRules";

const song = (extra: Partial<Song>) => ({ duration_ms: 200_000, ...extra }) as Song;

describe("segment bounds", () => {
  it.each([
    ["none", {}, { start: 0, end: 200_000 }, { start: 0, end: 180_000 }],
    [
      "start only",
      { segment_start_ms: 30_000 },
      { start: 30_000, end: 200_000 },
      { start: 30_000, end: 180_000 },
    ],
    ["end only", { segment_end_ms: 90_000 }, { start: 0, end: 90_000 }, { start: 0, end: 90_000 }],
    [
      "both",
      { segment_start_ms: 30_000, segment_end_ms: 90_000 },
      { start: 30_000, end: 90_000 },
      { start: 30_000, end: 90_000 },
    ],
    [
      "both beyond the decoded audio",
      { segment_start_ms: 190_000, segment_end_ms: 195_000 },
      { start: 190_000, end: 195_000 },
      { start: 180_000, end: 180_000 },
    ],
  ])(
    "%s: opens at the record's values, then within the decoded length",
    (_, extra, opened, loaded) => {
      expect(initialBounds(song(extra))).toEqual(opened);
      expect(loadedBounds(song(extra), 180_000)).toEqual(loaded);
    },
  );

  it.each([
    [0, 200_000, 200_000, { start: 0, end: 200_000 }],
    [50_000, 300_000, 200_000, { start: 50_000, end: 200_000 }],
    [199_995, 300_000, 200_000, { start: 199_990, end: 200_000 }],
    [5, 5, 0, { start: 0, end: 0 }],
  ])("start %d and end %d in %d ms show as %o", (start, end, total, shown) => {
    expect(effectiveBounds(start, end, total)).toEqual(shown);
  });

  it.each([
    [
      "without a segment",
      { start: 0, end: 200_000 },
      { segment_start_ms: null, segment_end_ms: null },
    ],
    [
      "ending beyond the song",
      { start: 0, end: 250_000 },
      { segment_start_ms: null, segment_end_ms: null },
    ],
    [
      "with a later start",
      { start: 1, end: 200_000 },
      { segment_start_ms: 1, segment_end_ms: 200_000 },
    ],
    [
      "with an earlier end",
      { start: 0, end: 150_000 },
      { segment_start_ms: 0, segment_end_ms: 150_000 },
    ],
  ])("saving %s writes %o", (_, bounds, patch) => {
    expect(segmentPatch(bounds, 200_000)).toEqual(patch);
  });

  it("an untouched song without a segment saves null for both fields", () => {
    const opened = initialBounds(song({}));
    const shown = effectiveBounds(opened.start, opened.end, 200_000);
    expect(segmentPatch(shown, 200_000)).toEqual({ segment_start_ms: null, segment_end_ms: null });
  });

  it("keeps the handles 10 ms apart", () => {
    const shown = { start: 30_000, end: 90_000 };
    expect(startAt(120_000, shown)).toBe(89_990);
    expect(endAt(10_000, shown)).toBe(30_010);
    expect(startAt(40_000, shown)).toBe(40_000);
  });
});

describe("typed and dragged times", () => {
  it.each([
    [{ m: "1", s: "75", ms: "0" }, 135_000],
    [{ m: "", s: "", ms: "250" }, 250],
    [{ m: "-5", s: "0", ms: "0" }, 0],
    [{ m: "x", s: "3", ms: "007" }, 3_007],
  ])("%o reads %d ms", (fields, ms) => {
    expect(typedMs(fields)).toBe(ms);
  });

  it.each([
    [135_000, 200_000, { m: "02", s: "15", ms: "000" }],
    [61_234, 200_000, { m: "01", s: "01", ms: "234" }],
    [300_000, 200_000, { m: "03", s: "20", ms: "000" }],
    [-5, 200_000, { m: "00", s: "00", ms: "000" }],
  ])("%d ms of %d shows as %o", (value, total, fields) => {
    expect(splitTime(value, total)).toEqual(fields);
  });

  it.each([
    [10, { start: 0, end: 100_000 }, "start"],
    [650, { start: 0, end: 100_000 }, "end"],
    [330, { start: 50_000, end: 52_000 }, "start"],
    [340, { start: 0, end: 100_000 }, null],
  ])("a press at x %d on %o hits %s", (x, bounds, handle) => {
    expect(hitHandle(x, 660, bounds, 100_000)).toBe(handle);
  });

  it.each([
    [330, 50_000],
    [-20, 0],
    [900, 100_000],
  ])("x %d of 660 is %d ms", (x, ms) => {
    expect(msAtX(x, 660, 100_000)).toBe(ms);
  });
});
