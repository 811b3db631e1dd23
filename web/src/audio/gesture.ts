// Browsers start audio only after a user gesture, so the first pointer press and the first key
// press each wake the playback engine's context.
import { audioEngine } from "./audioEngine";

/** Resumes (and the first time creates) the engine's context at the first pointer or key press. */
export function resumeAudioOnce(target: Window = window, wake = () => audioEngine.resume()): void {
  const onGesture = () => void wake().catch(() => undefined);
  target.addEventListener("pointerdown", onGesture, { once: true });
  target.addEventListener("keydown", onGesture, { once: true });
}
