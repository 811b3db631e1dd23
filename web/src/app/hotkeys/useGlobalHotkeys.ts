// Installs the global hotkeys for as long as the frame is mounted.
import { useEffect } from "react";
import { useAppStore } from "../store/appStore";
import { installGlobalHotkeys } from "./globalHotkeys";

export function useGlobalHotkeys(openPalette: () => void): void {
  useEffect(
    () => installGlobalHotkeys({ getState: useAppStore.getState, openPalette }),
    [openPalette],
  );
}
