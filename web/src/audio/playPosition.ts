// The play position as a tiny external store: only the components that read it re-render when
// it moves, never whole views; a reader that shows coarse steps re-renders only per step, and
// the engine asks how fine the finest reader's step is, so it publishes no more often.
import { useCallback, useSyncExternalStore } from "react";

type Listener = () => void;

export interface PositionStore {
  /** `stepMs` is how coarse a change the listener shows; 0 for every change. */
  subscribe(listener: Listener, stepMs?: number): () => void;
  getSnapshot(): number;
  publish(ms: number): void;
  /** The smallest step of the listeners, or null when nobody listens. */
  finestStepMs(): number | null;
}

export function createPositionStore(): PositionStore {
  const listeners = new Map<Listener, number>();
  let positionMs = 0;
  return {
    subscribe(listener, stepMs = 0) {
      listeners.set(listener, Math.max(0, stepMs));
      return () => listeners.delete(listener);
    },
    getSnapshot: () => positionMs,
    publish(ms) {
      if (Object.is(ms, positionMs)) return;
      positionMs = ms;
      for (const listener of [...listeners.keys()]) listener();
    },
    finestStepMs: () => (listeners.size === 0 ? null : Math.min(...listeners.values())),
  };
}

/** Where the playback engine publishes its position. */
export const playPosition = createPositionStore();

/**
 * The engine's play position in milliseconds, for the few components that show it; with a
 * `stepMs` rounded down to a multiple of it, so the reader re-renders only when that changes.
 */
export function usePlayPositionMs(store: PositionStore = playPosition, stepMs = 0): number {
  const subscribe = useCallback(
    (listener: Listener) => store.subscribe(listener, stepMs),
    [store, stepMs],
  );
  const stepped = () => {
    const ms = store.getSnapshot();
    return stepMs > 0 ? Math.floor(ms / stepMs) * stepMs : ms;
  };
  return useSyncExternalStore(subscribe, stepped);
}
