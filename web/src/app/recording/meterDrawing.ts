// The level meters and the peak-history wave.
import type { LevelReport } from "../../audio/recorder/types";

export const METER_SIZE = { width: 780, height: 54 };
export const WAVE_SIZE = { width: 780, height: 72 };

const SEGMENTS = 28;
const GRID_DB = [-60, -48, -36, -24, -12, 0];
const GRID_COLOUR = "rgba(127,127,127,.16)";
const HOLD_COLOUR = "rgba(127,127,127,.4)";
const AMBER = "#e0a13c";

export interface MeterColours {
  low: string;
  high: string;
}

function cssVar(style: CSSStyleDeclaration, name: string, fallback: string): string {
  return style.getPropertyValue(name).trim() || fallback;
}

export function meterColours(el: Element): MeterColours {
  const style = getComputedStyle(el);
  return { low: cssVar(style, "--ok", "#4f9d69"), high: cssVar(style, "--danger", "#d1544a") };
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

export function drawMeters(canvas: HTMLCanvasElement, report: LevelReport): void {
  const g = canvas.getContext("2d");
  if (!g) return;
  const { width: W, height: H } = canvas;
  const colours = meterColours(canvas);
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

/** The history value shown in column x of a canvas `width` wide. */
export function waveValueAt(report: LevelReport, x: number, width: number): number {
  const n = report.wave.length;
  return report.wave[(((report.wavePos - width + x) % n) + n * 4) % n];
}

export function drawWave(canvas: HTMLCanvasElement, report: LevelReport): void {
  const g = canvas.getContext("2d");
  if (!g) return;
  const { width: W, height: H } = canvas;
  const style = getComputedStyle(canvas);
  g.clearRect(0, 0, W, H);
  g.fillStyle = cssVar(style, "--border", "#ddd");
  g.fillRect(0, H / 2, W, 1);
  g.fillStyle = cssVar(style, "--accent", "#4a7dbd");
  // One path filled once: far cheaper than a fill per column where drawing is done in software.
  g.beginPath();
  for (let x = 0; x < W; x++) {
    const half = Math.max(1, waveValueAt(report, x, W) * (H / 2 - 2));
    g.rect(x, H / 2 - half, 1, half * 2);
  }
  g.fill();
}
