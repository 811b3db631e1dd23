// Paints the segment editor's waveform, the chosen part and its two handles.
import type { MinMaxPeaks } from "../../audio/peaks";
import type { Bounds } from "./segmentRules";

export const SEGMENT_CANVAS_WIDTH = 660;
export const SEGMENT_CANVAS_HEIGHT = 160;

const GRIP_WIDTH = 24;
const GRIP_HEIGHT = 68;

function palette(canvas: HTMLCanvasElement) {
  const style = getComputedStyle(canvas);
  const read = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    accent: read("--accent", "#4a7dbd"),
    tint: read("--accent-soft", "rgba(74, 125, 189, 0.14)"),
    grey: read("--text-3", "gray"),
  };
}

function column(ctx: CanvasRenderingContext2D, peaks: MinMaxPeaks, x: number, h: number) {
  const top = ((1 - peaks.max[x]) * h) / 2;
  const bottom = ((1 - peaks.min[x]) * h) / 2;
  ctx.fillRect(x, top, 1, Math.max(1, bottom - top));
}

function handle(
  ctx: CanvasRenderingContext2D,
  x: number,
  label: string,
  accent: string,
  h: number,
) {
  ctx.fillStyle = accent;
  ctx.fillRect(x - 1, 0, 2, h);
  const gripTop = (h - GRIP_HEIGHT) / 2;
  ctx.fillStyle = "#fff";
  ctx.beginPath();
  ctx.roundRect(x - GRIP_WIDTH / 2, gripTop, GRIP_WIDTH, GRIP_HEIGHT, 6);
  ctx.fill();
  ctx.fillStyle = accent;
  for (const dy of [-10, 0, 10]) {
    ctx.beginPath();
    ctx.arc(x, h / 2 + dy, 2, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.font = "11px sans-serif";
  const labelWidth = ctx.measureText(label).width + 8;
  const labelX = Math.min(Math.max(0, x - labelWidth / 2), SEGMENT_CANVAS_WIDTH - labelWidth);
  ctx.fillRect(labelX, 2, labelWidth, 16);
  ctx.fillStyle = "#fff";
  ctx.fillText(label, labelX + 4, 14);
}

export function drawSegment(
  canvas: HTMLCanvasElement,
  peaks: MinMaxPeaks | null,
  shown: Bounds,
  total: number,
): void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const w = SEGMENT_CANVAS_WIDTH;
  const h = SEGMENT_CANVAS_HEIGHT;
  const X = (ms: number) => (total > 0 ? (ms / total) * w : 0);
  const { accent, tint, grey } = palette(canvas);
  ctx.clearRect(0, 0, w, h);
  if (!peaks) return;
  ctx.globalAlpha = 0.6;
  ctx.fillStyle = grey;
  for (let x = 0; x < peaks.max.length; x++) column(ctx, peaks, x, h);
  ctx.globalAlpha = 1;
  const left = X(shown.start);
  const right = X(shown.end);
  ctx.fillStyle = tint;
  ctx.fillRect(left, 0, right - left, h);
  ctx.fillStyle = accent;
  for (let x = Math.floor(left); x < Math.min(peaks.max.length, Math.ceil(right)); x++) {
    column(ctx, peaks, x, h);
  }
  handle(ctx, left, "开始", accent, h);
  handle(ctx, right, "结束", accent, h);
}
