// The play position as a tiny external store: only the components that read it re-render when
// it moves, never whole views; a reader that shows coarse steps re-renders only per step.
import { useSyncExternalStore } from "react";

type Listener = () => void;

export interface PositionStore {
  subscribe(listener: Listener): () => void;
  getSnapshot(): number;
  publish(ms: number): void;
}

export function createPositionStore(): PositionStore {
  const listeners = new Set<Listener>();
  let positionMs = 0;
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    getSnapshot: () => positionMs,
    publish(ms) {
      if (Object.is(ms, positionMs)) return;
      positionMs = ms;
      for (const listener of [...listeners]) listener();
    },
  };
}

/** Where the playback engine publishes its position. */
export const playPosition = createPositionStore();

/**
 * The engine's play position in milliseconds, for the few components that show it; with a
 * `stepMs` rounded down to a multiple of it, so the reader re-renders only when that changes.
 */
export function usePlayPositionMs(store: PositionStore = playPosition, stepMs = 0): number {
  const stepped = () => {
    const ms = store.getSnapshot();
    return stepMs > 0 ? Math.floor(ms / stepMs) * stepMs : ms;
  };
  return useSyncExternalStore(store.subscribe, stepped);
}
