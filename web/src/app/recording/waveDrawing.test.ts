import { describe, expect, it } from "vitest";
import { LevelMeter } from "../../audio/recorder/levelMeter";
import type { LevelReport } from "../../audio/recorder/types";
import { changedColumns, WaveDrawer } from "./waveDrawing";

const COLOURS = { low: "green", high: "red", border: "grey", accent: "blue" };

/** A canvas whose context keeps, per column, what was drawn there since it was last cleared. */
function columnCanvas(width: number, height: number) {
  let columns: string[] = Array.from({ length: width }, () => "");
  let path: [number, number, number][] = [];
  let fill = "";
  const canvas = { width, height } as HTMLCanvasElement;
  const g = {
    canvas,
    set fillStyle(c: string) {
      fill = c;
    },
    clearRect: (x: number, _y: number, w: number) => {
      for (let i = x; i < x + w; i++) columns[i] = "";
    },
    fillRect: (x: number, y: number, w: number, h: number) => {
      for (let i = x; i < x + w; i++) columns[i] += `${fill}:${y}+${h};`;
    },
    beginPath: () => (path = []),
    rect: (x: number, y: number, _w: number, h: number) => path.push([x, y, h]),
    fill: () => path.forEach(([x, y, h]) => (columns[x] += `${fill}:${y}+${h};`)),
    drawImage: (_c: unknown, sx: number, _sy: number, sw: number) => {
      columns = [...columns.slice(sx, sx + sw), ...columns.slice(sw)];
    },
  };
  canvas.getContext = (() => g) as unknown as HTMLCanvasElement["getContext"];
  return { canvas, columns: () => columns };
}

function wholeWave(report: LevelReport, width: number, height: number): string[] {
  const fresh = columnCanvas(width, height);
  new WaveDrawer(fresh.canvas).draw(report, COLOURS);
  return fresh.columns();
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
  it.each([
    ["one report at a time", [1]],
    ["reports skipped by the throttle", [1, 2, 3, 1, 5]],
    ["more than the history at once", [300, 1]],
  ])("shows what a whole redraw shows: %s", (_name, steps) => {
    const [W, H] = [780, 72];
    const shown = columnCanvas(W, H);
    const drawer = new WaveDrawer(shown.canvas);
    const meter = new LevelMeter();
    let report = meter.measure(0.1, 0.3, false);
    drawer.draw(report, COLOURS);
    for (let round = 0; round < 40; round++) {
      for (let i = 0; i < steps[round % steps.length]; i++)
        report = meter.measure(0.1, ((round * 7 + i * 13) % 29) / 29, false);
      drawer.draw(report, COLOURS);
      expect(shown.columns(), `round ${round}`).toEqual(wholeWave(report, W, H));
    }
  });

  it("draws a new take's history whole, even when its position follows the last one", () => {
    const shown = columnCanvas(780, 72);
    const drawer = new WaveDrawer(shown.canvas);
    const last = new LevelMeter();
    for (let i = 0; i < 3; i++) drawer.draw(last.measure(0.1, 0.9, false), COLOURS);
    const next = new LevelMeter();
    let report = next.measure(0.1, 0.2, false);
    for (let i = 0; i < 4; i++) report = next.measure(0.1, 0.2, false);
    drawer.draw(report, COLOURS);
    expect(shown.columns()).toEqual(wholeWave(report, 780, 72));
  });

  it("redraws every column when asked, as after a theme change", () => {
    const shown = columnCanvas(780, 72);
    const drawer = new WaveDrawer(shown.canvas);
    const report = new LevelMeter().measure(0.1, 0.5, false);
    drawer.draw(report, COLOURS);
    const dark = { ...COLOURS, border: "white", accent: "cyan" };
    drawer.draw(report, dark, true);
    expect(shown.columns().every((c) => c.startsWith("white:36+1;cyan:"))).toBe(true);
  });
});
