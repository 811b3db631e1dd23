// Test-only entry: mounts one view, with the dialog host and the notice, over the real store,
// which the tests fill directly or through sign-in and import. Built into a folder of its own by
// the tests and benchmarks; never part of the app bundle.
import { createElement, Fragment, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import "../src/app/styles.css";
import "../src/app/shell/shell.css";
import { api } from "../src/api/api";
import { DialogHost } from "../src/app/dialogs/DialogHost";
import { MusicView } from "../src/app/music/MusicView";
import { CommandPalette } from "../src/app/palette/CommandPalette";
import { ScheduleView } from "../src/app/schedule/ScheduleView";
import { ScriptsView } from "../src/app/scripts/ScriptsView";
import { StageView } from "../src/app/stage/StageView";
import { useAppStore } from "../src/app/store/appStore";
import { Toast } from "../src/app/Toast";
import { localdb } from "../src/data/localdb";

// The palette stays open for as long as the page measures it.
const OpenPalette = () => createElement(CommandPalette, { open: true, onClose: () => undefined });

const VIEWS: Record<string, ComponentType> = {
  music: MusicView,
  scripts: ScriptsView,
  schedule: ScheduleView,
  stage: StageView,
  palette: OpenPalette,
};

interface FileSpec {
  name: string;
  type: string;
  bytes: number[];
}

const nextFrame = () => new Promise<void>((ok) => requestAnimationFrame(() => setTimeout(ok)));

// Frame timing for the benchmarks.
const frames = {
  next: nextFrame,
  /** Waits for the fonts, the first layout and the view's first requests. */
  async settle() {
    await document.fonts.ready;
    await new Promise((ok) => setTimeout(ok, 1000));
    await nextFrame();
  },
  /** The durations of the frames over 50 ms from now on. */
  watchLong(): number[] {
    const long: number[] = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) long.push(e.duration);
    }).observe({ type: "long-animation-frame", buffered: false });
    return long;
  },
  /** Milliseconds from running `action` to the next painted frame. */
  async timed(action: () => void) {
    const start = performance.now();
    action();
    await nextFrame();
    return performance.now() - start;
  },
};

const harness = {
  frames,
  api,
  store: useAppStore,
  localdb,
  mount(view: string) {
    const root = document.getElementById("root")!;
    root.className = "content-area";
    createRoot(root).render(
      createElement(
        Fragment,
        null,
        createElement(VIEWS[view]),
        createElement(DialogHost),
        createElement(Toast),
      ),
    );
  },
  importFiles(files: FileSpec[]) {
    const list = files.map((f) => new File([new Uint8Array(f.bytes)], f.name, { type: f.type }));
    return useAppStore.getState().importSongs(list);
  },
};

declare global {
  interface Window {
    viewHarness: typeof harness;
  }
}

window.viewHarness = harness;
