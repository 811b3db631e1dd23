// A stand-in for the global store in view tests: views read it through the same selector hook,
// and a test changes its state as a reload would. Use with
// vi.mock("../store/appStore", () => import("../store/testSupport/fakeStore")).
import { useSyncExternalStore } from "react";
import type { AppStore } from "../appStore";

let state = {} as AppStore;
const listeners = new Set<() => void>();

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

/** Replaces the whole state without telling anyone; for the start of a test. */
export function resetFakeStore(next: Partial<AppStore>): void {
  state = next as AppStore;
}

/** Changes part of the state and re-renders the views that read it. */
export function setFakeStore(patch: Partial<AppStore>): void {
  state = { ...state, ...patch };
  listeners.forEach((l) => l());
}

export const useAppStore = Object.assign(
  <T>(pick: (s: AppStore) => T): T => useSyncExternalStore(subscribe, () => pick(state)),
  { getState: () => state },
);
