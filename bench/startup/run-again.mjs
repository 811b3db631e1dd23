// `./run.sh` started again with nothing changed, against the built program started directly, in
// one run: each from its command to a visible window. The difference is what the set-up and build
// steps cost a host who only wants the workbench back. Prints medians; passes or fails nothing.
// Run under a display from the repository's root after one ./run.sh or build:
//   xvfb-run -a node bench/startup/run-again.mjs
import { execFile, spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { loadAverage } from "../loadAverage.mjs";
import { environmentFor, freshDirs } from "../../tests/e2e-desktop/support/webdriver.mjs";
import { repoRoot } from "../../tests/e2e-browser/support/browser.mjs";

const RUNS = Number(process.env.RUN_AGAIN_BENCH_RUNS ?? 3);
const buildDir = process.env.LUMARO_BUILD_DIR || join(repoRoot, "build");
const run = promisify(execFile);
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

const windowVisible = () =>
  run("xdotool", ["search", "--onlyvisible", "--name", "^Lumaro"]).then(
    (r) => r.stdout.trim() !== "",
    () => false,
  );

async function windowShown(start, deadlineMs = 120000) {
  while (performance.now() - start < deadlineMs) {
    if (await windowVisible()) return performance.now() - start;
  }
  throw new Error("no window");
}

/** The previous run's window must be gone, or the next run would find it at once. */
async function windowGone(deadlineMs = 30000) {
  const start = performance.now();
  while (await windowVisible()) {
    if (performance.now() - start > deadlineMs) throw new Error("the window stayed");
  }
}

/** Starts `command` in a process group of its own and times it to the window, then ends it. */
async function toWindow(command, args) {
  await windowGone();
  const dirs = freshDirs("lumaro-run-again");
  const start = performance.now();
  const child = spawn(command, args, {
    cwd: repoRoot,
    env: environmentFor(dirs, { LUMARO_BUILD_DIR: buildDir }),
    stdio: "ignore",
    detached: true,
  });
  const exited = new Promise((ok) => child.once("exit", ok));
  try {
    return await windowShown(start);
  } finally {
    process.kill(-child.pid, "SIGTERM");
    await exited;
    await windowGone();
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // The whole group has already ended.
    }
    rmSync(dirs.root, { recursive: true, force: true });
  }
}

console.log(`load average at start: ${loadAverage()}`);
const again = [];
const direct = [];
for (let i = 0; i < RUNS; i++) {
  again.push(await toWindow(join(repoRoot, "run.sh"), []));
  direct.push(await toWindow(join(buildDir, "src", "lumaro"), []));
}
console.log(`load average at end: ${loadAverage()}`);
const fmt = (ms) => `${(ms / 1000).toFixed(2)} s`;
console.log(`second ./run.sh, nothing changed, median of ${RUNS} runs`);
console.log(`  ./run.sh -> window:        ${fmt(median(again))} (goal at most 5 s)`);
console.log(`  program alone -> window:   ${fmt(median(direct))}`);
console.log(`  set-up and build add:      ${fmt(median(again) - median(direct))}`);
