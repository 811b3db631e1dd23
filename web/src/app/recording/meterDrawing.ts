// The level meters.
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

function bar(
  g: CanvasRenderingContext2D,
  width: number,
  fraction: number,
  y: number,
  h: number,
  colour: (i: number) => string,
) {
  const segmentWidth = (width - 8) / SEGMENTS - 2;
  for (let i = 0; i < SEGMENTS; i++) {
    if (i / SEGMENTS > fraction) break;
    g.fillStyle = colour(i);
    g.fillRect(2 + (i / SEGMENTS) * (width - 6), y, segmentWidth, h);
  }
}

export function drawMeters(
  canvas: HTMLCanvasElement,
  report: LevelReport,
  colours: MeterColours,
): void {
  const g = canvas.getContext("2d");
  if (!g) return;
  const { width: W, height: H } = canvas;
  g.clearRect(0, 0, W, H);
  g.fillStyle = GRID_COLOUR;
  for (const db of GRID_DB) g.fillRect(((db + 60) / 60) * W, 0, 1, H);
  const level = (i: number) => segmentColour(i, colours);
  const hold = () => HOLD_COLOUR;
  bar(g, W, dbFraction(report.peakL), 2, H / 2 - 5, hold);
  bar(g, W, dbFraction(report.l), 2, H / 2 - 5, level);
  bar(g, W, dbFraction(report.peakR), H / 2 + 4, H / 2 - 6, hold);
  bar(g, W, dbFraction(report.r), H / 2 + 4, H / 2 - 6, level);
}
