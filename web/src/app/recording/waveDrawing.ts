// The peak-history wave. Each report moves the picture one column left, so the canvas is
// shifted and only the columns whose values changed are drawn: a full redraw costs some
// milliseconds per report where the page is drawn in software. Only the rows the wave reaches
// are touched, as the page repaints the whole area a canvas was drawn over.
import type { LevelReport } from "../../audio/recorder/types";
import type { MeterColours } from "./meterDrawing";

export const WAVE_SIZE = { width: 780, height: 72 };

/** The history value shown in column x of a canvas `width` wide. */
export function waveValueAt(report: LevelReport, x: number, width: number): number {
  const n = report.wave.length;
  return report.wave[(((report.wavePos - width + x) % n) + n * 4) % n];
}

/**
 * The columns to draw after the shift from `fromPos` to `report.wavePos`: the new ones at the
 * right and every column showing a history slot written since. Null: the whole wave.
 */
export function changedColumns(
  fromPos: number | null,
  report: LevelReport,
  width: number,
): number[] | null {
  const n = report.wave.length;
  const moved = fromPos === null ? 0 : report.wavePos - fromPos;
  if (fromPos === null || moved <= 0 || moved >= Math.min(n, width)) return null;
  const columns = new Set<number>();
  for (let pos = fromPos; pos < report.wavePos; pos++) {
    // Column x shows slot (wavePos - width + x) mod n.
    const first = (((pos - report.wavePos + width) % n) + n) % n;
    for (let x = first; x < width; x += n) columns.add(x);
  }
  return [...columns].sort((a, b) => a - b);
}

/** Half the height of the tallest bar the history gives on a canvas `height` high. */
function tallestHalf(report: LevelReport, height: number): number {
  let top = 0;
  for (const v of report.wave) if (v > top) top = v;
  return Math.max(1, top * (height / 2 - 2));
}

/** The rows that bars of up to `half`, and the baseline, touch: [first row, row count]. */
function waveRows(half: number, height: number): [number, number] {
  const first = Math.max(0, Math.floor(height / 2 - half));
  return [first, Math.min(height, Math.ceil(height / 2 + half)) - first];
}

function drawColumns(
  g: CanvasRenderingContext2D,
  report: LevelReport,
  columns: number[],
  colours: MeterColours,
  [top, rows]: [number, number],
) {
  const { width: W, height: H } = g.canvas;
  for (const x of columns) g.clearRect(x, top, 1, rows);
  g.fillStyle = colours.border;
  for (const x of columns) g.fillRect(x, H / 2, 1, 1);
  // One path filled once: far cheaper than a fill per column where drawing is done in software.
  g.fillStyle = colours.accent;
  g.beginPath();
  for (const x of columns) {
    const half = Math.max(1, waveValueAt(report, x, W) * (H / 2 - 2));
    g.rect(x, H / 2 - half, 1, half * 2);
  }
  g.fill();
}

export class WaveDrawer {
  private drawnPos: number | null = null;
  private drawnWave: Float32Array | null = null;
  // Rows beyond this half-height from the middle are empty on the canvas.
  private drawnHalf = Infinity;

  constructor(private readonly canvas: HTMLCanvasElement) {}

  /** Draws the wave of `report`; `whole` redraws every column (the colours changed). */
  draw(report: LevelReport, colours: MeterColours, whole = false): void {
    const g = this.canvas.getContext("2d");
    if (!g) return;
    const W = this.canvas.width;
    const H = this.canvas.height;
    // A new take brings its own history: nothing shown belongs to it.
    const from = whole || report.wave !== this.drawnWave ? null : this.drawnPos;
    const columns = changedColumns(from, report, W);
    const half = tallestHalf(report, H);
    const rows = waveRows(Math.max(half, this.drawnHalf), H);
    this.drawnPos = report.wavePos;
    this.drawnWave = report.wave;
    this.drawnHalf = half;
    if (columns === null) {
      drawColumns(
        g,
        report,
        Array.from({ length: W }, (_, x) => x),
        colours,
        rows,
      );
      return;
    }
    const moved = report.wavePos - (from ?? 0);
    const [top, count] = rows;
    g.drawImage(this.canvas, moved, top, W - moved, count, 0, top, W - moved, count);
    drawColumns(g, report, columns, colours, rows);
  }
}
