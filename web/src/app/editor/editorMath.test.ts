import { describe, expect, it } from "vitest";
import {
  clipNameFromFile,
  crossfadeSeconds,
  exportFileName,
  fadeSeconds,
  orderedSelection,
  rulerMarks,
  rulerStep,
  selectionText,
  timeAtPointer,
  viewWindow,
  wheelZoom,
  withTypedEnd,
  withTypedStart,
} from "./editorMath";

describe("selection", () => {
  it("reads the same whichever way it was dragged", () => {
    const rightward = { a: 1.25, b: 3.5 };
    const leftward = { a: 3.5, b: 1.25 };
    expect(orderedSelection(leftward)).toEqual(orderedSelection(rightward));
    expect(selectionText(leftward)).toBe(selectionText(rightward));
    expect(selectionText(rightward)).toBe("00:01.250 → 00:03.500（2.250s）");
  });

  it("shows a click as a selection of zero length and nothing as unselected", () => {
    expect(selectionText({ a: 2, b: 2 })).toBe("00:02.000 → 00:02.000（0.000s）");
    expect(selectionText(null)).toBe("未选择");
  });

  it.each([
    { name: "start on a rightward drag", typed: withTypedStart({ a: 1, b: 5 }, 2), range: [2, 5] },
    { name: "start on a leftward drag", typed: withTypedStart({ a: 5, b: 1 }, 2), range: [2, 5] },
    { name: "end on a leftward drag", typed: withTypedEnd({ a: 5, b: 1 }, 4), range: [1, 4] },
    { name: "start past the end", typed: withTypedStart({ a: 1, b: 5 }, 7), range: [5, 7] },
    {
      name: "end beyond the clip, unclamped",
      typed: withTypedEnd({ a: 1, b: 5 }, 99),
      range: [1, 99],
    },
  ])("a typed $name moves the right end", ({ typed, range }) => {
    const { start, end } = orderedSelection(typed);
    expect([start, end]).toEqual(range);
  });
});

describe("visible window and zoom", () => {
  it("keeps the requested start inside the clip", () => {
    expect(viewWindow(100, 4, 90)).toEqual({ start: 75, end: 100 });
    expect(viewWindow(100, 4, -5)).toEqual({ start: 0, end: 25 });
    // After a long cut while zoomed in, the window moves back inside the shorter clip.
    expect(viewWindow(10, 4, 75)).toEqual({ start: 7.5, end: 10 });
  });

  it("maps the pointer to a time in the window", () => {
    expect(timeAtPointer({ start: 10, end: 20 }, 150, 50, 400)).toBe(12.5);
  });

  it.each([
    { name: "wheel up zooms in around the pointer", zoom: 1, t: 50, dy: -1, next: 1.25, start: 10 },
    { name: "wheel down zooms out", zoom: 4, t: 50, dy: 1, next: 3.2, start: 34.375 },
    { name: "never below 1", zoom: 1, t: 50, dy: 1, next: 1, start: 0 },
    { name: "never above 2000", zoom: 1900, t: 50, dy: -1, next: 2000, start: 49.975 },
    { name: "clamped at the clip's start", zoom: 1, t: 1, dy: -1, next: 1.25, start: 0 },
    { name: "clamped at the clip's end", zoom: 1, t: 99, dy: -1, next: 1.25, start: 20 },
  ])("$name", ({ zoom, t, dy, next, start }) => {
    const result = wheelZoom(100, zoom, t, dy);
    expect(result.zoom).toBeCloseTo(next, 9);
    expect(result.viewStart).toBeCloseTo(start, 9);
  });

  it.each([
    [300, 60],
    [240, 30],
    [61, 30],
    [60, 10],
    [21, 10],
    [20, 5],
    [6.5, 5],
    [6, 1],
    [2, 0.2],
    [0.8, 0.1],
    [0.3, 0.05],
    [0.09, 0.01],
    [0.01, 0.001],
  ])("a window of %d s has ruler marks every %d s", (length, step) => {
    expect(rulerStep(length)).toBe(step);
  });

  it.each([
    [10, 10.3, ["00:10.000", "00:10.050", "00:10.100", "00:10.150", "00:10.200", "00:10.250"]],
    [59.5, 66, ["01:00", "01:05"]],
  ])("a window from %d s to %d s is marked %j", (start, end, labels) => {
    expect(rulerMarks(start, end).map((mark) => mark.label)).toEqual(labels);
  });
});

describe("fields and names", () => {
  it.each([
    ["0", 1],
    ["", 1],
    ["-3", 0.1],
    ["25", 25],
    ["2.5", 2.5],
  ])("a fade length of %j counts as %d s", (field, seconds) => {
    expect(fadeSeconds(field)).toBe(seconds);
  });

  it.each([
    ["", 0],
    ["-1", 0],
    ["3.5", 3.5],
    ["40", 40],
  ])("a crossfade of %j counts as %d s", (field, seconds) => {
    expect(crossfadeSeconds(field)).toBe(seconds);
  });

  it("names files after the clip, or after the editor when the clip has no name", () => {
    expect(exportFileName("", "mp3")).toBe("剪辑-剪辑.mp3");
    expect(exportFileName("婚礼进行曲", "wav")).toBe("婚礼进行曲-剪辑.wav");
    // Only the last extension goes, and it is not reused for the export.
    const name = clipNameFromFile("first.dance.flac");
    expect(name).toBe("first.dance");
    expect(exportFileName(name, "mp3")).toBe("first.dance-剪辑.mp3");
  });
});
