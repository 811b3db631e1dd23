import { describe, expect, it } from "vitest";
import { formatLength, formatMmSs, formatTime, parseTime } from "./timeText";

describe("formatTime", () => {
  it.each([
    [0, true, "00:00.000"],
    [-1.5, true, "-00:01.500"],
    [59.9996, true, "01:00.000"],
    [59.9994, true, "00:59.999"],
    [0.0005, true, "00:00.001"],
    [61.25, true, "01:01.250"],
    [3725.5, true, "62:05.500"],
    [6000, true, "100:00.000"],
    [125.4, false, "02:05"],
    [59.9996, false, "00:59"],
    [-125.4, false, "-02:05"],
    [Number.NaN, true, "00:00.000"],
  ])("%d (ms %s) -> %s", (seconds, withMs, text) => {
    expect(formatTime(seconds, withMs)).toBe(text);
  });

  it("uses milliseconds by default", () => {
    expect(formatTime(1.5)).toBe("00:01.500");
  });
});

describe("parseTime", () => {
  it.each([
    ["90", 90],
    ["  1:30  ", 90],
    ["1:02:03.5", 3723.5],
    ["1.5s", 1.5],
    ["01:05.250", 65.25],
    ["1e1", 10],
    [".5", 0.5],
    ["+2:00", 120],
    // A leading minus negates the whole time, so formatTime's texts read back unchanged.
    ["-5", -5],
    ["-01:30.000", -90],
    ["-0:30", -30],
    ["1: 30", 90],
  ])("%j -> %d", (text, seconds) => {
    expect(parseTime(text)).toBe(seconds);
  });

  it.each(["", "   ", "1:", ":30", "abc", "1:x", "1:2:3:4", "Infinity", "-", "."])(
    "%j -> NaN",
    (text) => {
      expect(parseTime(text)).toBeNaN();
    },
  );

  it.each([0, 1.5, 59.999, 61.25, 3725.5, -90.5])("reads formatTime(%d) back", (seconds) => {
    expect(parseTime(formatTime(seconds))).toBeCloseTo(seconds, 9);
  });
});

describe("formatMmSs", () => {
  it.each([
    [0, "00:00"],
    [59999, "00:59"],
    [60000, "01:00"],
    [187000, "03:07"],
    [3600000, "60:00"],
    [-5000, "00:00"],
    [Number.NaN, "00:00"],
  ])("%d ms -> %s", (ms, text) => {
    expect(formatMmSs(ms)).toBe(text);
  });
});

describe("formatLength", () => {
  it.each([
    [19_980, "00:20"],
    [20_000, "00:20"],
    [20_499, "00:20"],
    [20_500, "00:21"],
    [59_600, "01:00"],
    [0, "00:00"],
  ])("%d ms -> %s", (ms, text) => {
    expect(formatLength(ms)).toBe(text);
  });
});
