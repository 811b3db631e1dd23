import { describe, expect, it } from "vitest";
import { MeterDrawer } from "./meterDrawing";
import { pixelCanvas } from "./testSupport/pixelCanvas";

const COLOURS = { low: "green", high: "red", border: "grey", accent: "blue" };
const [W, H] = [780, 54];

// Both bars at full scale: every segment lit.
const meters = pixelCanvas(W, H);
new MeterDrawer(meters.canvas).draw(
  { l: 0, r: 0, peakL: 0, peakR: 0, clip: false, wave: new Float32Array(256), wavePos: 0 },
  COLOURS,
);

/** The colour drawn last over the middle of level segment i of the left bar. */
function segmentShown(i: number): string {
  const x = Math.floor(2 + ((i + 0.5) / 28) * (W - 6));
  const layers = meters.row(12)[x].split(";").filter(Boolean);
  return layers.at(-1)!.split("*")[0];
}

describe("the meter's segment colours", () => {
  it.each([
    [0, "green"],
    [20, "green"],
    [21, "green"],
    [22, "#e0a13c"],
    [23, "#e0a13c"],
    [24, "#e0a13c"],
    [25, "#e0a13c"],
    [26, "red"],
    [27, "red"],
  ])("segment %i is %s", (i, colour) => {
    expect(segmentShown(i)).toBe(colour);
  });
});
