// The level meters. A report redraws only the segments whose look changed: the page repaints,
// in software, the whole area a canvas was drawn over.
import type { LevelReport } from "../../audio/recorder/types";

export const METER_SIZE = { width: 780, height: 54 };

const SEGMENTS = 28;
const GRID_DB = [-60, -48, -36, -24, -12, 0];
const GRID_COLOUR = "rgba(127,127,127,.16)";
const HOLD_COLOUR = "rgba(127,127,127,.4)";
const AMBER = "#e0a13c";

export interface MeterColours {
  low: string;
  high: string;
  border: string;
  accent: string;
}

function cssVar(style: CSSStyleDeclaration, name: string, fallback: string): string {
  return style.getPropertyValue(name).trim() || fallback;
}

/** Reads the theme's colours; a style read per draw would force a style pass per report. */
export function meterColours(el: Element): MeterColours {
  const style = getComputedStyle(el);
  return {
    low: cssVar(style, "--ok", "#4f9d69"),
    high: cssVar(style, "--danger", "#d1544a"),
    border: cssVar(style, "--border", "#ddd"),
    accent: cssVar(style, "--accent", "#4a7dbd"),
  };
}

export function dbFraction(db: number): number {
  return Math.min(1, Math.max(0, (db + 60) / 60));
}

/** The colour of level segment i: the top two red, the next four amber, the rest green. */
export function segmentColour(i: number, colours: MeterColours): string {
  const at = i / SEGMENTS;
  if (at > 0.92) return colours.high;
  if (at > 0.75) return AMBER;
  return colours.low;
}

/** How many segments a bar of `fraction` shows: segment i shows unless i / 28 is above it. */
export function segmentsShown(fraction: number): number {
  let shown = 0;
  while (shown < SEGMENTS && shown / SEGMENTS <= fraction) shown++;
  return shown;
}

/** The rows of the left and the right bar: [top, height]. */
const barRows = (H: number): [number, number][] => [
  [2, H / 2 - 5],
  [H / 2 + 4, H / 2 - 6],
];

/** Segments shown by the hold and the level bar of the left, then the right channel. */
const shownOf = (report: LevelReport) =>
  [report.peakL, report.l, report.peakR, report.r].map((db) => segmentsShown(dbFraction(db)));

const segmentX = (i: number, W: number) => 2 + (i / SEGMENTS) * (W - 6);
const segmentWidth = (W: number) => (W - 8) / SEGMENTS - 2;

/** Draws segment i as a whole redraw would: the grid beneath, then the hold, then the level. */
function drawSegment(
  g: CanvasRenderingContext2D,
  i: number,
  [top, h]: [number, number],
  [hold, level]: [boolean, boolean],
  colours: MeterColours,
) {
  const W = g.canvas.width;
  const x = segmentX(i, W);
  const left = Math.floor(x);
  const right = Math.ceil(x + segmentWidth(W));
  g.clearRect(left, top, right - left, h);
  g.fillStyle = GRID_COLOUR;
  for (const db of GRID_DB) {
    const gx = ((db + 60) / 60) * W;
    if (gx + 1 > left && gx < right) g.fillRect(gx, top, 1, h);
  }
  if (hold) {
    g.fillStyle = HOLD_COLOUR;
    g.fillRect(x, top, segmentWidth(W), h);
  }
  if (level) {
    g.fillStyle = segmentColour(i, colours);
    g.fillRect(x, top, segmentWidth(W), h);
  }
}

function drawWhole(g: CanvasRenderingContext2D, shown: number[], colours: MeterColours) {
  const { width: W, height: H } = g.canvas;
  g.clearRect(0, 0, W, H);
  g.fillStyle = GRID_COLOUR;
  for (const db of GRID_DB) g.fillRect(((db + 60) / 60) * W, 0, 1, H);
  barRows(H).forEach(([top, h], bar) => {
    const [hold, level] = shown.slice(bar * 2, bar * 2 + 2);
    g.fillStyle = HOLD_COLOUR;
    for (let i = 0; i < hold; i++) g.fillRect(segmentX(i, W), top, segmentWidth(W), h);
    for (let i = 0; i < level; i++) {
      g.fillStyle = segmentColour(i, colours);
      g.fillRect(segmentX(i, W), top, segmentWidth(W), h);
    }
  });
}

export class MeterDrawer {
  private drawn: number[] | null = null;

  constructor(private readonly canvas: HTMLCanvasElement) {}

  /**
   * Draws the meters of `report`, or of no input at all (null: the grid alone, as no take
   * runs); `whole` redraws every segment (the colours changed).
   */
  draw(report: LevelReport | null, colours: MeterColours, whole = false): void {
    const g = this.canvas.getContext("2d");
    if (!g) return;
    const shown = report ? shownOf(report) : [0, 0, 0, 0];
    const drawn = this.drawn;
    this.drawn = shown;
    if (whole || !drawn) {
      drawWhole(g, shown, colours);
      return;
    }
    barRows(this.canvas.height).forEach((rows, bar) => {
      const [hold, level] = shown.slice(bar * 2, bar * 2 + 2);
      const [wasHold, wasLevel] = drawn.slice(bar * 2, bar * 2 + 2);
      for (let i = 0; i < SEGMENTS; i++) {
        const look: [boolean, boolean] = [i < hold, i < level];
        if (look[0] !== i < wasHold || look[1] !== i < wasLevel)
          drawSegment(g, i, rows, look, colours);
      }
    });
  }
}
