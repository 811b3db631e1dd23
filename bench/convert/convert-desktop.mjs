#!/usr/bin/env node
// Twenty five-minute MP3 files converted to MP3 320 kbit/s by the conversion view inside the
// desktop program (three workers, native converter, results written into a chosen folder),
// against the same twenty ffmpeg commands run three at a time from a shell. Prints both times,
// their ratio and how many ffmpeg processes the program ran at once; never pass/fail. Starts
// servers on fixed ports, so run it in a network namespace:
//   unshare -n bash -c 'ip link set lo up; xvfb-run -a dbus-run-session -- node bench/convert/convert-desktop.mjs'
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { startCloud } from "../../tests/e2e-desktop/support/cloud.mjs";
import {
  batchMilliseconds,
  chooseFiles,
  chooseOutput,
  clickStart,
  openConvertView,
  pageReadableFolder,
  watchBatch,
} from "../../tests/e2e-desktop/support/convertView.mjs";
import { answerDialog } from "../../tests/e2e-desktop/support/dialogWindow.mjs";
import { loadAverage } from "../loadAverage.mjs";
import { signIn } from "../../tests/e2e-desktop/support/signIn.mjs";
import {
  freshDirs,
  launch,
} from "../../tests/e2e-desktop/support/webdriver.mjs";

const FILES = 20;
const SECONDS = 300;
const AT_A_TIME = 3;

const dirs = freshDirs("lumaro-convert-bench");
const input = pageReadableFolder(dirs);
const viewOut = join(dirs.root, "view-out");
const shellOut = join(dirs.root, "shell-out");
mkdirSync(viewOut);
mkdirSync(shellOut);
mkdirSync(join(dirs.home, "Downloads"), { recursive: true });

// One song-like file (a tone over pink noise), copied under twenty names.
const first = join(input, "song-01.mp3");
execFileSync("ffmpeg", [
  "-v",
  "error",
  "-f",
  "lavfi",
  "-i",
  `sine=frequency=440:duration=${SECONDS}:sample_rate=44100`,
  "-f",
  "lavfi",
  "-i",
  `anoisesrc=color=pink:amplitude=0.2:duration=${SECONDS}:sample_rate=44100`,
  "-filter_complex",
  "amix=inputs=2,aformat=channel_layouts=stereo",
  "-c:a",
  "libmp3lame",
  "-b:a",
  "192k",
  first,
]);
for (let i = 2; i <= FILES; i++)
  copyFileSync(first, join(input, `song-${String(i).padStart(2, "0")}.mp3`));
const names = readdirSync(input).sort();

// The ffmpeg processes started below `ancestor` (the driver, which starts the program), found
// through the children lists, so sampling reads a handful of files rather than all of /proc.
function ffmpegsBelow(ancestor) {
  const found = [];
  const visit = (pid) => {
    let tasks;
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      return;
    }
    for (const task of tasks) {
      let children;
      try {
        children = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8");
      } catch {
        continue;
      }
      for (const child of children.split(" ").filter(Boolean)) {
        let comm = "";
        try {
          comm = readFileSync(`/proc/${child}/comm`, "utf8").trim();
        } catch {
          continue;
        }
        if (comm === "ffmpeg") found.push(Number(child));
        else visit(child);
      }
    }
  };
  visit(ancestor);
  return found;
}

/**
 * Samples the conversions running until stopped: the most at once, the mean while any ran, and
 * the hand-over gaps (from one conversion's end to the start of the one taking its place).
 */
function watchConcurrency(ancestor) {
  let max = 0;
  let sum = 0;
  let samples = 0;
  const started = new Map();
  const ended = new Map();
  const timer = setInterval(() => {
    const now = performance.now();
    const running = new Set(ffmpegsBelow(ancestor));
    for (const pid of running) if (!started.has(pid)) started.set(pid, now);
    for (const pid of started.keys())
      if (!running.has(pid) && !ended.has(pid)) ended.set(pid, now);
    max = Math.max(max, running.size);
    if (running.size > 0) {
      sum += running.size;
      samples++;
    }
  }, 100);
  return () => {
    clearInterval(timer);
    const starts = [...started.values()].sort((a, b) => a - b);
    const ends = [...ended.values()].sort((a, b) => a - b);
    const gaps = starts.slice(AT_A_TIME).map((start, k) => start - ends[k]);
    const runs = [...ended].map(([pid, end]) => end - started.get(pid));
    return {
      max,
      mean: samples ? sum / samples : 0,
      gap: gaps.length ? gaps.reduce((a, b) => a + b, 0) / gaps.length : 0,
      runMs: runs.length ? runs.reduce((a, b) => a + b, 0) / runs.length : 0,
    };
  };
}

// The arguments the native converter gives ffmpeg for an MP3 at 320 kbit/s.
function shellRun() {
  const script = `cd "$1" && ls *.mp3 | xargs -P ${AT_A_TIME} -I{} ffmpeg -loglevel level+info -y -protocol_whitelist file -i file:{} -vn -c:a libmp3lame -b:a 320k "file:$2/{}" 2>/dev/null`;
  const start = performance.now();
  execFileSync("sh", ["-c", script, "sh", input, shellOut]);
  return performance.now() - start;
}

console.log(`load average at start: ${loadAverage()}`);
const cloud = await startCloud();
let app;
try {
  const shellBefore = shellRun();
  app = await launch({ dirs });
  const s = app.session;
  await signIn(s, cloud, "13800007777");
  await openConvertView(s);
  await chooseFiles(
    s,
    names.map((name) => join(input, name)),
  );
  await chooseOutput(s, "mp3_320");
  await watchBatch(s, FILES);
  // The page's longest stall: the largest gap between ticks of a 10 ms timer, first over five
  // idle seconds (what the loaded machine alone costs), then over the batch.
  const startStallWatch = () =>
    s.execute(
      `clearInterval(window.__convertStallTimer);
       window.__convertStall = { last: performance.now(), max: 0 };
       window.__convertStallTimer = setInterval(() => {
         const now = performance.now();
         const stall = window.__convertStall;
         stall.max = Math.max(stall.max, now - stall.last);
         stall.last = now;
       }, 10);`,
    );
  const readStall = () =>
    s.execute(
      `clearInterval(window.__convertStallTimer); return window.__convertStall.max;`,
    );
  await startStallWatch();
  await new Promise((resolve) => setTimeout(resolve, 5000));
  const idleStall = await readStall();
  await startStallWatch();
  const stopWatching = watchConcurrency(app.driver.child.pid);
  await answerDialog(() => clickStart(s), { type: viewOut, viaLocation: true });
  const view = await batchMilliseconds(s, 15 * 60_000);
  const atOnce = stopWatching();
  const stall = await readStall();
  const counts = await s.execute(
    `return document.querySelector(".convert-counts").textContent;`,
  );
  const shellAfter = shellRun();
  const shell = (shellBefore + shellAfter) / 2;
  // The view's results must be the very bytes ffmpeg gives from a shell.
  const identical = names.filter((name) => {
    try {
      return readFileSync(join(viewOut, name)).equals(
        readFileSync(join(shellOut, name)),
      );
    } catch {
      return false;
    }
  }).length;
  console.log(
    `Conversion view: ${FILES} files of ${SECONDS} s, MP3 to MP3 320 kbit/s, ${AT_A_TIME} at a time`,
  );
  console.log(
    `  view in the desktop program  ${(view / 1000).toFixed(1)} s  (${counts}; ${readdirSync(viewOut).length} files written)`,
  );
  console.log(
    `  ffmpeg from a shell          ${(shell / 1000).toFixed(1)} s  (runs ${(shellBefore / 1000).toFixed(1)} s, ${(shellAfter / 1000).toFixed(1)} s)`,
  );
  console.log(`  ratio view / shell           ${(view / shell).toFixed(2)}`);
  console.log(
    `  results as from the shell    ${identical} of ${FILES} byte-identical`,
  );
  console.log(
    `  ffmpeg at once in the view   max ${atOnce.max}, mean ${atOnce.mean.toFixed(2)} while converting, hand-over ${Math.round(atOnce.gap)} ms`,
  );
  console.log(
    `  ffmpeg run in the view       ${(atOnce.runMs / 1000).toFixed(2)} s each`,
  );
  console.log(
    `  longest page stall           ${Math.round(stall)} ms (idle page before the batch: ${Math.round(idleStall)} ms)`,
  );
  console.log(`load average at end: ${loadAverage()}`);
} finally {
  await app?.close();
  await cloud.stop();
}
