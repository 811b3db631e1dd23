// Paints the editor's canvas: selection, the window's waveform, the time ruler and the cursor.
import { minMaxPeaks } from "../../audio/peaks";
import { orderedSelection, rulerMarks, type Selection, type TimeRange } from "./editorMath";

export const CANVAS_WIDTH = 920;
export const CANVAS_HEIGHT = 190;

export interface WaveformScene {
  clip: AudioBuffer;
  window: TimeRange;
  selection: Selection | null;
  cursor: number | null;
  accent: string;
}

/** The samples of the visible window, without copying them. */
function windowView(clip: AudioBuffer, window: TimeRange): AudioBuffer {
  const from = Math.max(0, Math.floor(window.start * clip.sampleRate));
  const to = Math.min(clip.length, Math.ceil(window.end * clip.sampleRate));
  const channels = Array.from({ length: Math.min(2, clip.numberOfChannels) }, (_, c) =>
    clip.getChannelData(c).subarray(from, Math.max(from, to)),
  );
  return {
    numberOfChannels: channels.length,
    getChannelData: (c: number) => channels[c],
  } as unknown as AudioBuffer;
}

export function drawWaveform(ctx: CanvasRenderingContext2D, scene: WaveformScene): void {
  const W = CANVAS_WIDTH;
  const H = CANVAS_HEIGHT;
  const { start, end } = scene.window;
  const length = end - start;
  const x = (t: number) => ((t - start) / length) * W;
  ctx.clearRect(0, 0, W, H);

  if (scene.selection) {
    const range = orderedSelection(scene.selection);
    ctx.fillStyle = "rgba(74,125,189,.18)";
    ctx.fillRect(x(range.start), 0, Math.max(2, x(range.end) - x(range.start)), H);
    ctx.fillStyle = "rgba(74,125,189,.7)";
    ctx.fillRect(x(range.start) - 1, 0, 2, H);
    ctx.fillRect(x(range.end) - 1, 0, 2, H);
  }

  const peaks = minMaxPeaks(windowView(scene.clip, scene.window), W, W);
  ctx.fillStyle = scene.accent || "#4a7dbd";
  for (let i = 0; i < W; i++) {
    const top = (1 - peaks.max[i]) * (H / 2);
    const bottom = (1 - peaks.min[i]) * (H / 2);
    ctx.fillRect(i, top, 1, Math.max(1, bottom - top));
  }

  ctx.fillStyle = "rgba(127,127,127,.8)";
  ctx.font = "10px ui-monospace, monospace";
  for (const mark of rulerMarks(start, end)) {
    ctx.fillRect(x(mark.t), 0, 1, 6);
    ctx.fillText(mark.label, x(mark.t) + 3, 12);
  }

  if (scene.cursor !== null && scene.cursor >= start && scene.cursor <= end) {
    ctx.fillStyle = "#d1544a";
    ctx.fillRect(x(scene.cursor), 0, 2, H);
  }
}
