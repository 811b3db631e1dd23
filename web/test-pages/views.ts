// Test-only entry: mounts one view over a store the benchmark fills, without sign-in or cloud.
// Built into a folder of its own by the benchmark; never part of the app bundle.
import { createElement, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "../src/app/styles.css";
import "../src/app/shell/shell.css";
import { MusicView } from "../src/app/music/MusicView";
import { CommandPalette } from "../src/app/palette/CommandPalette";
import { ScheduleView } from "../src/app/schedule/ScheduleView";
import { ScriptsView } from "../src/app/scripts/ScriptsView";
import { useAppStore } from "../src/app/store/appStore";
import { localdb } from "../src/data/localdb";

// The palette stays open for as long as the page measures it.
const OpenPalette = () => createElement(CommandPalette, { open: true, onClose: () => undefined });

const VIEWS: Record<string, ComponentType> = {
  music: MusicView,
  scripts: ScriptsView,
  schedule: ScheduleView,
  palette: OpenPalette,
};

const harness = {
  store: useAppStore,
  localdb,
  mount(view: string) {
    const root = document.getElementById("root")!;
    root.className = "content-area";
    createRoot(root).render(createElement(VIEWS[view]));
  },
};

declare global {
  interface Window {
    viewHarness: typeof harness;
  }
}

window.viewHarness = harness;
