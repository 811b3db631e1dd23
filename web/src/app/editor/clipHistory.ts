// Undo and redo of the clip editor. Every entry is a whole clip, so the history is bounded by
// bytes as well as by steps: a long clip keeps fewer steps instead of exhausting memory.

export const HISTORY_STEPS = 25;
export const HISTORY_BYTES = 768 * 1024 * 1024;

export interface ClipHistory {
  undo: AudioBuffer[];
  redo: AudioBuffer[];
}

export const EMPTY_HISTORY: ClipHistory = { undo: [], redo: [] };

export function clipBytes(clip: AudioBuffer): number {
  return clip.length * clip.numberOfChannels * Float32Array.BYTES_PER_ELEMENT;
}

function totalBytes(clips: readonly AudioBuffer[]): number {
  return clips.reduce((sum, clip) => sum + clipBytes(clip), 0);
}

/** After an edit: the clip as it was goes on the undo side; the redo side is emptied. */
export function pushHistory(
  history: ClipHistory,
  before: AudioBuffer,
  limits = { steps: HISTORY_STEPS, bytes: HISTORY_BYTES },
): ClipHistory {
  const undo = [...history.undo, before];
  // The newest entry always stays, so one step back is possible whatever the clip's size.
  while (undo.length > limits.steps || (undo.length > 1 && totalBytes(undo) > limits.bytes)) {
    undo.shift();
  }
  return { undo, redo: [] };
}

export function undoClip(
  history: ClipHistory,
  current: AudioBuffer,
): { history: ClipHistory; clip: AudioBuffer } | null {
  const clip = history.undo.at(-1);
  if (!clip) return null;
  return { clip, history: { undo: history.undo.slice(0, -1), redo: [...history.redo, current] } };
}

export function redoClip(
  history: ClipHistory,
  current: AudioBuffer,
): { history: ClipHistory; clip: AudioBuffer } | null {
  const clip = history.redo.at(-1);
  if (!clip) return null;
  return { clip, history: { undo: [...history.undo, current], redo: history.redo.slice(0, -1) } };
}
