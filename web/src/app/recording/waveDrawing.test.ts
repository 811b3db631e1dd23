import { describe, expect, it } from "vitest";
import { LevelMeter } from "../../audio/recorder/levelMeter";
import type { LevelReport } from "../../audio/recorder/types";
import { pixelCanvas } from "./testSupport/pixelCanvas";
import { changedColumns, WaveDrawer } from "./waveDrawing";

const COLOURS = { low: "green", high: "red", border: "grey", accent: "blue" };
const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

function wholeWave(report: LevelReport, width: number, height: number): string[] {
  const fresh = pixelCanvas(width, height);
  new WaveDrawer(fresh.canvas).draw(report, COLOURS);
  return fresh.picture();
}

describe("changedColumns", () => {
  const meter = new LevelMeter();
  for (let i = 0; i < 10; i++) meter.measure(0.1, 0.5, false);
  const report = meter.measure(0.1, 0.5, false); // wavePos 11
  it.each([
    ["nothing drawn yet", null, 780, null],
    ["same position", 11, 780, null],
    ["a new take started", 40, 780, null],
    ["the whole history moved", 11 - 256, 780, null],
    ["one report, each slot shown four times", 10, 780, [11, 267, 523, 779]],
    ["two reports", 9, 780, [10, 11, 266, 267, 522, 523, 778, 779]],
    ["a canvas narrower than the history", 10, 100, [99]],
  ])("%s", (_name, from, width, columns) => {
    expect(changedColumns(from, report, width)).toEqual(columns);
  });
});

describe("WaveDrawer", () => {
  const varying = (round: number, i: number) => ((round * 7 + i * 13) % 29) / 29;
  it.each([
    ["one report at a time", [1], varying],
    ["reports skipped by the throttle", [1, 2, 3, 1, 5], varying],
    ["more than the history at once", [300, 1], varying],
    ["a loud moment leaving the history", [1, 2, 30], (round: number) => (round === 3 ? 1 : 0.05)],
    ["a silent input", [1], () => 0],
  ])("shows what a whole redraw shows: %s", (_name, steps, peakAt) => {
    const [W, H] = [780, 72];
    const shown = pixelCanvas(W, H);
    const drawer = new WaveDrawer(shown.canvas);
    const meter = new LevelMeter();
    let report = meter.measure(0.1, 0.3, false);
    drawer.draw(report, COLOURS);
    for (let round = 0; round < 40; round++) {
      for (let i = 0; i < steps[round % steps.length]; i++)
        report = meter.measure(0.1, peakAt(round, i), false);
      drawer.draw(report, COLOURS);
      expect(shown.picture(), `round ${round}`).toEqual(wholeWave(report, W, H));
    }
  });

  it("touches only the rows the wave reaches, on the canvas and in the history", () => {
    const shown = pixelCanvas(780, 72);
    const drawer = new WaveDrawer(shown.canvas);
    const meter = new LevelMeter();
    drawer.draw(meter.measure(0.1, 0.5, false), COLOURS);
    expect(shown.touchedRows()).toHaveLength(72);
    // The first draw's 0.5 (17 rows each side) stays in the history for 256 reports.
    const quiet = () => drawer.draw(meter.measure(0.01, 0.1, false), COLOURS);
    quiet();
    expect(shown.touchedRows()).toEqual(range(19, 53));
    for (let i = 0; i < 256; i++) quiet();
    // 0.1 reaches 3.4 rows each side of the middle (36): rows 32 to 39.
    expect(shown.touchedRows()).toEqual(range(19, 53));
    quiet();
    expect(shown.touchedRows()).toEqual(range(32, 40));
  });

  it("draws a new take's history whole, even when its position follows the last one", () => {
    const shown = pixelCanvas(780, 72);
    const drawer = new WaveDrawer(shown.canvas);
    const last = new LevelMeter();
    for (let i = 0; i < 3; i++) drawer.draw(last.measure(0.1, 0.9, false), COLOURS);
    const next = new LevelMeter();
    let report = next.measure(0.1, 0.2, false);
    for (let i = 0; i < 4; i++) report = next.measure(0.1, 0.2, false);
    drawer.draw(report, COLOURS);
    expect(shown.picture()).toEqual(wholeWave(report, 780, 72));
  });

  it("redraws every column when asked, as after a theme change", () => {
    const shown = pixelCanvas(780, 72);
    const drawer = new WaveDrawer(shown.canvas);
    const report = new LevelMeter().measure(0.1, 0.5, false);
    drawer.draw(report, COLOURS);
    const dark = { ...COLOURS, border: "white", accent: "cyan" };
    drawer.draw(report, dark, true);
    expect(shown.row(36).every((p) => p.startsWith("white*1;cyan*1;"))).toBe(true);
  });
});
