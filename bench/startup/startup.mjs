// Start-up of the real program against the platform's own sample browser, in one run: launch
// to a visible window for both, and for the program launch and navigation start to the
// sign-in input. Prints medians and ratios; passes or fails nothing. Run under a display:
//   xvfb-run -a node bench/startup/startup.mjs
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";
import {
  Driver,
  Session,
  environmentFor,
  freshDirs,
} from "../../tests/e2e-desktop/support/webdriver.mjs";

const RUNS = Number(process.env.STARTUP_BENCH_RUNS ?? 5);
const SAMPLE_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
const run = promisify(execFile);

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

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
// watcher catches it the moment it is added when the first look does not find it yet.
const INPUT_SEEN = `
  const done = arguments[arguments.length - 1];
  const seen = () => document.querySelector("#login-phone");
  if (seen()) { done({ at: performance.now(), late: true }); return; }
  new MutationObserver((_, observer) => {
    if (!seen()) return;
    observer.disconnect();
    done({ at: performance.now(), late: false });
  }).observe(document, { childList: true, subtree: true });`;

async function programOnce() {
  const dirs = freshDirs("lumaro-startup");
  const driver = await Driver.start({ env: environmentFor(dirs) });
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
    const window = await shown;
    await session.quit();
    return { window, launchToInput, navigationToInput: input.at, late: input.late };
  } finally {
    driver.kill();
  }
}

async function sampleBrowserOnce() {
  const dirs = freshDirs("lumaro-startup-sample");
  const start = performance.now();
  const child = spawn(SAMPLE_BROWSER, ["about:blank"], {
    env: environmentFor(dirs),
    stdio: "ignore",
  });
  try {
    return await windowShown(start, ["--pid", String(child.pid)]);
  } finally {
    child.kill("SIGKILL");
  }
}

const ours = [];
const sample = [];
for (let i = 0; i < RUNS; i++) {
  ours.push(await programOnce());
  sample.push(await sampleBrowserOnce());
}
const window = median(ours.map((r) => r.window));
const sampleWindow = median(sample);
const fmt = (ms) => `${ms.toFixed(0)} ms`;
console.log(`start-up, median of ${RUNS} runs`);
console.log(`  launch -> window:               ${fmt(window)}`);
console.log(`  sample browser launch -> window: ${fmt(sampleWindow)}`);
console.log(`  launch -> sign-in input:        ${fmt(median(ours.map((r) => r.launchToInput)))}`);
console.log(
  `  navigation -> sign-in input:    ${fmt(median(ours.map((r) => r.navigationToInput)))}` +
    (ours.some((r) => r.late) ? " (at most: the input was there at the first look)" : ""),
);
console.log(
  `  window ratio: ${(window / sampleWindow).toFixed(2)}x the sample browser ` +
    `(goal at most 0.40x); goal for navigation -> sign-in input: at most 150 ms`,
);
