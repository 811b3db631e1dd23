// The clip editor's arithmetic: selection, visible window, zoom, typed times and field values.
import { formatLength, formatTime } from "../../audio/timeText";

export const MIN_ZOOM = 1;
export const MAX_ZOOM = 2000;

/** a is where the drag began, b the moving end. */
export interface Selection {
  a: number;
  b: number;
}

export interface TimeRange {
  start: number;
  end: number;
}

export function orderedSelection(selection: Selection): TimeRange {
  return { start: Math.min(selection.a, selection.b), end: Math.max(selection.a, selection.b) };
}

export function selectionText(selection: Selection | null): string {
  if (!selection) return "未选择";
  const { start, end } = orderedSelection(selection);
  const length = Math.abs(selection.b - selection.a).toFixed(3);
  return `${formatTime(start)} → ${formatTime(end)}（${length}s）`;
}

/** The visible window: the requested start kept inside the clip. */
export function viewWindow(duration: number, zoom: number, viewStart: number): TimeRange {
  const length = duration / zoom;
  const start = Math.min(Math.max(0, duration - length), Math.max(0, viewStart));
  return { start, end: start + length };
}

export function timeAtPointer(
  window: TimeRange,
  pointerX: number,
  canvasLeft: number,
  canvasWidth: number,
): number {
  return window.start + ((pointerX - canvasLeft) / canvasWidth) * (window.end - window.start);
}

/** Wheel up zooms in by 1.25, down out by 0.8, centring the window on the pointer's time. */
export function wheelZoom(
  duration: number,
  zoom: number,
  pointerTime: number,
  deltaY: number,
): { zoom: number; viewStart: number } {
  const next = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom * (deltaY < 0 ? 1.25 : 0.8)));
  const length = duration / next;
  const viewStart = Math.min(Math.max(0, duration - length), Math.max(0, pointerTime - length / 2));
  return { zoom: next, viewStart };
}

/** A typed start replaces the earlier end of the selection and keeps the later one. */
export function withTypedStart(selection: Selection, seconds: number): Selection {
  const { end } = orderedSelection(selection);
  return { a: seconds, b: end };
}

/** A typed end replaces the later end of the selection and keeps the earlier one. */
export function withTypedEnd(selection: Selection, seconds: number): Selection {
  const { start } = orderedSelection(selection);
  return { a: start, b: seconds };
}

/** An empty or zero field counts as 1 s; anything else at least 0.1 s. Maxima bind only the arrows. */
export function fadeSeconds(field: string): number {
  const value = Number(field);
  if (field.trim() === "" || !value) return 1;
  return Math.max(0.1, value);
}

export function crossfadeSeconds(field: string): number {
  const value = Number(field);
  if (field.trim() === "" || Number.isNaN(value)) return 0;
  return Math.max(0, value);
}

/** The name an exported clip is offered under. */
export function exportFileName(name: string, format: "wav" | "mp3"): string {
  return `${name || "剪辑"}-剪辑.${format}`;
}

/** A loaded file's name less its last extension (the last "." and what follows it). */
export function clipNameFromFile(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  return dot >= 0 ? fileName.slice(0, dot) : fileName;
}

/** Seconds between ruler marks for a window of the given length. */
// Below a second the steps keep about five to ten marks in the window, so deep zoom still
// shows where it is.
const SUB_SECOND_STEPS: [longerThan: number, step: number][] = [
  [2, 1],
  [1, 0.2],
  [0.5, 0.1],
  [0.2, 0.05],
  [0.1, 0.02],
  [0.05, 0.01],
  [0.02, 0.005],
];

export function rulerStep(windowLength: number): number {
  if (windowLength > 240) return 60;
  if (windowLength > 60) return 30;
  if (windowLength > 20) return 10;
  if (windowLength > 6) return 5;
  return SUB_SECOND_STEPS.find(([longerThan]) => windowLength > longerThan)?.[1] ?? 0.001;
}

/** The marks of the ruler in [start, end): multiples of the step, counted, so none drifts. */
export function rulerMarks(start: number, end: number): { t: number; label: string }[] {
  const step = rulerStep(end - start);
  const marks = [];
  for (let i = Math.ceil(start / step - 1e-9); i * step < end; i++) {
    const t = i * step;
    marks.push({ t, label: step < 1 ? formatTime(t) : formatTime(t, false) });
  }
  return marks;
}

export function clipInfoText(name: string, buffer: AudioBuffer): string {
  const khz = buffer.sampleRate / 1000;
  return `${name} · ${formatLength(buffer.duration * 1000)} · ${khz}kHz/${buffer.numberOfChannels}ch`;
}
