// Test-only entry: the real workbench frame, with the store handed to the browser tests so
// they can add records the views of other folders would add. Never part of the app bundle.
import { createRoot } from "react-dom/client";
import "../src/app/styles.css";
import "../src/app/shell/shell.css";
import { AppShell } from "../src/app/shell/AppShell";
import { useAppStore } from "../src/app/store/appStore";
import { resumeAudioOnce } from "../src/audio/gesture";

interface FileSpec {
  name: string;
  type: string;
  bytes: number[];
}

const harness = {
  store: useAppStore,
  importFiles(files: FileSpec[]) {
    const list = files.map((f) => new File([new Uint8Array(f.bytes)], f.name, { type: f.type }));
    return useAppStore.getState().importSongs(list);
  },
};

declare global {
  interface Window {
    frameHarness: typeof harness;
  }
}

window.frameHarness = harness;
resumeAudioOnce();
createRoot(document.getElementById("root")!).render(<AppShell />);
