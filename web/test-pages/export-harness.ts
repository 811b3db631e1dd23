// A page for benchmarks of file export: the ZIP writer on the window. Built only by the
// benchmarks, never part of the app.
import { buildZip } from "../src/lib/zipWriter";

declare global {
  interface Window {
    exportHarness: { buildZip: typeof buildZip };
  }
}

window.exportHarness = { buildZip };
