// The next animation frame, or a short timer when the web view delivers no frames (a hidden
// or minimised window), so levels and figures keep moving during a take.
export const FRAME_FALLBACK_MS = 100;

/** Runs `callback` once, at whichever comes first; returns the function that cancels it. */
export function nextFrame(callback: () => void): () => void {
  let pending = true;
  const cancel = () => {
    pending = false;
    cancelAnimationFrame(frame);
    window.clearTimeout(timer);
  };
  const run = () => {
    if (!pending) return;
    cancel();
    callback();
  };
  const frame = requestAnimationFrame(run);
  const timer = window.setTimeout(run, FRAME_FALLBACK_MS);
  return cancel;
}
