// The one window-wide key listener that turns bindings into store actions.
import { audioEngine } from "../../audio/audioEngine";
import type { AppStore } from "../store/appStore";
import {
  effectiveBindings,
  eventToBinding,
  keyBelongsToTarget,
  type ShortcutKey,
} from "./shortcuts";

const SEEK_STEP_MS = 5000;
const VOLUME_STEP = 0.05;

// Toggles and track changes act once per press: holding the key must not flap playback or
// skip through the playlist. Seeking and volume steps repeat while the key is held.
const ONCE_PER_PRESS = new Set<ShortcutKey>([
  "play_pause",
  "next",
  "prev",
  "mute",
  "lock",
  "palette",
]);

export interface HotkeyDeps {
  getState: () => AppStore;
  openPalette: () => void;
}

/** The engine's position of the store's current song; the store's own is at most once a second. */
function currentPositionMs(s: AppStore): number {
  if (s.currentSongId && audioEngine.currentSong()?.id === s.currentSongId) {
    return audioEngine.positionMs();
  }
  return s.positionMs;
}

/** Adds the listener; the returned function removes it. */
export function installGlobalHotkeys(deps: HotkeyDeps): () => void {
  let mutedVolume = 0.85;

  const actions: [ShortcutKey, (s: AppStore) => void][] = [
    ["play_pause", (s) => void s.togglePlay()],
    ["next", (s) => void s.next()],
    ["prev", (s) => void s.prev()],
    ["seek_fwd", (s) => void s.seek(Math.max(0, currentPositionMs(s) + SEEK_STEP_MS))],
    ["seek_back", (s) => void s.seek(Math.max(0, currentPositionMs(s) - SEEK_STEP_MS))],
    ["vol_up", (s) => s.setVolume(Math.min(1, s.volume + VOLUME_STEP))],
    ["vol_down", (s) => s.setVolume(Math.max(0, s.volume - VOLUME_STEP))],
    [
      "mute",
      (s) => {
        if (s.volume > 0) {
          mutedVolume = s.volume;
          s.setVolume(0);
        } else {
          s.setVolume(mutedVolume);
        }
      },
    ],
    ["lock", (s) => s.toggleLock()],
    ["palette", () => deps.openPalette()],
  ];

  const onKeyDown = (event: KeyboardEvent) => {
    if (keyBelongsToTarget(event)) return;
    const state = deps.getState();
    const bindings = effectiveBindings(state.setting?.shortcuts);
    const pressed = eventToBinding(event);
    const match = actions.find(([key]) => bindings[key] === pressed);
    if (!match) return;
    event.preventDefault();
    const [key, run] = match;
    if (event.repeat && ONCE_PER_PRESS.has(key)) return;
    run(state);
  };

  window.addEventListener("keydown", onKeyDown);
  return () => window.removeEventListener("keydown", onKeyDown);
}
