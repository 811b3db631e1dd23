// The memo and script font sizes of the running-order panes, kept in local storage.
import { useState } from "react";

export interface FontPref {
  key: string;
  fallback: number;
}

export const MEMO_FONT: FontPref = { key: "ov-memo-font", fallback: 13 };
export const SCRIPT_FONT: FontPref = { key: "ov-script-font", fallback: 14 };

const MIN = 11;
const MAX = 30;

export function readFontSize(pref: FontPref, storage: Storage = localStorage): number {
  const stored = storage.getItem(pref.key);
  const size = stored === null ? NaN : Number(stored);
  return size >= MIN && size <= MAX ? size : pref.fallback;
}

export function steppedFontSize(size: number, delta: number): number {
  return Math.min(MAX, Math.max(MIN, size + delta));
}

/** The size read once at mount, and a step that stores each change at once. */
export function useFontSize(pref: FontPref): [number, (delta: number) => void] {
  const [size, setSize] = useState(() => readFontSize(pref));
  const step = (delta: number) => {
    const next = steppedFontSize(size, delta);
    if (next === size) return;
    setSize(next);
    localStorage.setItem(pref.key, String(next));
  };
  return [size, step];
}
