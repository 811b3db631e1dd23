import { describe, expect, it } from "vitest";
import type { LevelReport } from "../../audio/recorder/types";
import { MeterDrawer, segmentsShown } from "./meterDrawing";
import { pixelCanvas } from "./testSupport/pixelCanvas";

const COLOURS = { low: "green", high: "red", border: "grey", accent: "blue" };
const [W, H] = [780, 54];

const report = (l: number, peakL: number, r = l, peakR = peakL): LevelReport => ({
  l,
  r,
  peakL,
  peakR,
  clip: false,
  wave: new Float32Array(256),
  wavePos: 0,
});

function wholeMeters(shown: LevelReport, colours = COLOURS): string[] {
  const fresh = pixelCanvas(W, H);
  new MeterDrawer(fresh.canvas).draw(shown, colours);
  return fresh.picture();
}

describe("segmentsShown", () => {
  it.each([
    [0, 1],
    [1 / 28 - 1e-9, 1],
    [1 / 28, 2],
    [0.5, 15],
    [27 / 28 - 1e-9, 27],
    [27 / 28, 28],
    [1, 28],
  ])("a bar of %f shows %i segments", (fraction, shown) => {
    expect(segmentsShown(fraction)).toBe(shown);
  });
});

describe("MeterDrawer", () => {
  // dB of level and hold per report: rising, falling, the channels apart, past both ends.
  const walk = (n: number, at: (i: number) => number[]) =>
    Array.from({ length: n }, (_, i) => at(i));
  it.each([
    ["a level rising and falling", walk(30, (i) => [-60 + Math.abs(15 - i) * 4, -6])],
    ["the hold decaying under the level", walk(30, (i) => [-30, -3 - i])],
    ["the channels apart", walk(30, (i) => [-40 + i, -20, -10 - i, -2])],
    ["below the floor and above full scale", walk(12, (i) => [i % 2 ? -90 : 3, i % 3 ? -70 : 6])],
  ])("shows what a whole redraw shows: %s", (_name, levels) => {
    const shown = pixelCanvas(W, H);
    const drawer = new MeterDrawer(shown.canvas);
    drawer.draw(report(-20, -10), COLOURS);
    levels.forEach(([l, peakL, r = l, peakR = peakL], step) => {
      const next = report(l, peakL, r, peakR);
      drawer.draw(next, COLOURS);
      expect(shown.picture(), `step ${step}`).toEqual(wholeMeters(next));
    });
  });

  it("draws nothing while the levels stay within their segments, and only the segment left", () => {
    const shown = pixelCanvas(W, H);
    const drawer = new MeterDrawer(shown.canvas);
    drawer.draw(report(-16, -12), COLOURS);
    expect(shown.touchedColumns()).toHaveLength(W);
    // A steady tone's level wanders by hundredths of a dB.
    drawer.draw(report(-16.0123, -12.0007), COLOURS);
    drawer.draw(report(-15.9871, -11.9993), COLOURS);
    expect(shown.touchedColumns()).toEqual([]);
    // -16 dB lights 21 segments and -13.5 dB 22: segment 21 spans x 582.4 to 608.3.
    drawer.draw(report(-13.5, -12), COLOURS);
    const columns = shown.touchedColumns();
    expect([columns[0], columns.at(-1)]).toEqual([582, 608]);
  });

  it("shows the grid alone for no input, where the floor's report lights its first segment", () => {
    const colours = (picture: string[]) => new Set(picture.join("").match(/[a-z]+(?=\*)/g));
    const idle = pixelCanvas(W, H);
    const drawer = new MeterDrawer(idle.canvas);
    drawer.draw(report(-20, -10), COLOURS);
    drawer.draw(null, COLOURS);
    expect([...colours(idle.picture())]).toEqual([]);
    expect(colours(wholeMeters(report(-60, -60)))).toContain("green");
  });

  it("redraws every segment when asked, as after a theme change", () => {
    const shown = pixelCanvas(W, H);
    const drawer = new MeterDrawer(shown.canvas);
    const levels = report(-3, -1);
    drawer.draw(levels, COLOURS);
    const dark = { ...COLOURS, low: "lime", high: "pink" };
    drawer.draw(levels, dark, true);
    expect(shown.picture()).toEqual(wholeMeters(levels, dark));
  });
});
