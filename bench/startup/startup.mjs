// Start-up of the real program against the platform's own sample browser, in one run: launch
// to a visible window for both, and for the program launch and navigation start to the
// sign-in input and launch to the first frame painted with it. Both keep Mesa's shader cache
// across their runs (STARTUP_BENCH_SHADER_CACHE=off runs them without, as the tests do).
// Prints medians and ratios; passes or fails nothing. Run under a display:
//   xvfb-run -a node bench/startup/startup.mjs
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { loadAverage } from "../loadAverage.mjs";
import {
  Driver,
  Session,
  environmentFor,
  freshDirs,
  keptShaderCache,
} from "../../tests/e2e-desktop/support/webdriver.mjs";

const RUNS = Number(process.env.STARTUP_BENCH_RUNS ?? 5);
const SAMPLE_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const run = promisify(execFile);

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
const KEEP_CACHE = process.env.STARTUP_BENCH_SHADER_CACHE !== "off";
const shaderCache = mkdtempSync(join(tmpdir(), "lumaro-startup-shaders-"));
const cacheEnv = KEEP_CACHE ? keptShaderCache(shaderCache) : {};

/** Resolves with the time since `start` at which `xdotool search ARGS` first finds a window. */
async function windowShown(start, args, deadlineMs = 30000) {
  while (performance.now() - start < deadlineMs) {
    const found = await run("xdotool", ["search", "--onlyvisible", ...args]).then(
      (r) => r.stdout.trim() !== "",
      () => false,
    );
    if (found) return performance.now() - start;
  }
  throw new Error(`no window for ${args.join(" ")}`);
}

// Reports when the sign-in input appears, in the page's time (since navigation start); a
// watcher catches it the moment it is added when the first look does not find it yet. With
// it comes the end of the document's response, the only phase the engine times for a page of
// a custom scheme (its other navigation marks stay 0).
const INPUT_SEEN = `
  const done = arguments[arguments.length - 1];
  const seen = () => document.querySelector("#login-phone");
  const received = () => performance.getEntriesByType("navigation")[0].responseEnd;
  if (seen()) { done({ at: performance.now(), late: true, document: received() }); return; }
  new MutationObserver((_, observer) => {
    if (!seen()) return;
    observer.disconnect();
    done({ at: performance.now(), late: false, document: received() });
  }).observe(document, { childList: true, subtree: true });`;

// Returns once a frame with the input has been painted (the second animation frame after it)
// with the page's own time of its first painted content, which is the sign-in screen: the
// input is in the document well before the engine has painted it.
const INPUT_PAINTED = `
  const done = arguments[arguments.length - 1];
  const firstPaint = () =>
    performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? null;
  requestAnimationFrame(() => requestAnimationFrame(() => done(firstPaint())));`;

async function programOnce() {
  const dirs = freshDirs("lumaro-startup");
  const driver = await Driver.start({ env: environmentFor(dirs, cacheEnv) });
  try {
    const start = performance.now();
    const shown = windowShown(start, ["--name", "^Lumaro"]);
    const session = await Session.create(driver);
    let input;
    for (;;) {
      input = await session
        .cmd("POST", "/execute/async", { script: INPUT_SEEN, args: [] }, 35000)
        .catch(() => null);
      if (input) break;
    }
    const launchToInput = performance.now() - start;
    const firstPaint = await session.cmd(
      "POST",
      "/execute/async",
      { script: INPUT_PAINTED, args: [] },
      35000,
    );
    const launchToPainted = performance.now() - start;
    const window = await shown;
    await session.quit();
    return {
      window,
      launchToInput,
      launchToPainted,
      navigationToInput: input.at,
      navigationToDocument: input.document,
      late: input.late,
      navigationToPaint: firstPaint,
    };
  } finally {
    driver.kill();
  }
}

async function sampleBrowserOnce() {
  const dirs = freshDirs("lumaro-startup-sample");
  const start = performance.now();
  const child = spawn(SAMPLE_BROWSER, ["about:blank"], {
    env: environmentFor(dirs, cacheEnv),
    stdio: "ignore",
  });
  try {
    // Its sandbox can take half a minute to come up on a loaded machine.
    return await windowShown(start, ["--pid", String(child.pid)], 90000);
  } finally {
    child.kill("SIGKILL");
  }
}

console.log(`load average at start: ${loadAverage()}`);
const ours = [];
const sample = [];
try {
  for (let i = 0; i < RUNS; i++) {
    ours.push(await programOnce());
    sample.push(await sampleBrowserOnce());
  }
} finally {
  rmSync(shaderCache, { recursive: true, force: true });
  console.log(`load average at end: ${loadAverage()}`);
}
const window = median(ours.map((r) => r.window));
const sampleWindow = median(sample);
const fmt = (ms) => `${ms.toFixed(0)} ms`;
console.log(
  `start-up, median of ${RUNS} runs, ` +
    (KEEP_CACHE ? "Mesa's shader cache kept across the runs" : "Mesa's shader cache off"),
);
console.log(`  launch -> window:               ${fmt(window)}`);
console.log(`  sample browser launch -> window: ${fmt(sampleWindow)}`);
console.log(`  launch -> sign-in input:        ${fmt(median(ours.map((r) => r.launchToInput)))}`);
const painted = median(ours.map((r) => r.launchToPainted));
console.log(`  launch -> sign-in painted:      ${fmt(painted)}`);
console.log(
  `  navigation -> sign-in input:    ${fmt(median(ours.map((r) => r.navigationToInput)))}` +
    (ours.some((r) => r.late) ? " (at most: the input was there at the first look)" : ""),
);
console.log(
  `  navigation -> document received: ${fmt(median(ours.map((r) => r.navigationToDocument)))}`,
);
const paints = ours.map((r) => r.navigationToPaint).filter((ms) => ms !== null);
console.log(
  `  navigation -> sign-in painted:  ` +
    (paints.length === RUNS ? fmt(median(paints)) : "not reported by the engine"),
);
console.log(
  `  window ratio: ${(window / sampleWindow).toFixed(2)}x the sample browser ` +
    `(goal at most 0.40x); goal for navigation -> sign-in input: at most 150 ms`,
);
console.log(
  `  painted ratio: ${(painted / sampleWindow).toFixed(2)}x the sample browser's window (goal at most 1.0x)`,
);
