// Paints the player's waveform bars (or a plain fill without bars) onto its canvas.
import { barPlayed } from "./barGeometry";
import type { WaveColours } from "./waveColours";

/** Sizes the canvas to its displayed box and draws `peaks` up to `progress` percent. */
export function drawWaveform(
  canvas: HTMLCanvasElement,
  peaks: number[],
  progress: number,
  colours: WaveColours,
): void {
  const ratio = globalThis.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  ctx.clearRect(0, 0, width, height);
  const accent = colours.played;
  if (peaks.length === 0) {
    ctx.globalAlpha = 0.9;
    ctx.fillStyle = accent;
    ctx.fillRect(0, 0, (width * progress) / 100, height);
    ctx.globalAlpha = 1;
    return;
  }
  const muted = colours.unplayed;
  const slot = width / peaks.length;
  const barWidth = Math.max(1, slot * 0.6);
  peaks.forEach((value, i) => {
    const barHeight = (Math.max(8, value * 100) / 100) * height;
    const played = barPlayed(i, peaks.length, progress);
    ctx.globalAlpha = played ? 0.9 : 0.38;
    ctx.fillStyle = played ? accent : muted;
    ctx.fillRect(i * slot + (slot - barWidth) / 2, (height - barHeight) / 2, barWidth, barHeight);
  });
  ctx.globalAlpha = 1;
}
