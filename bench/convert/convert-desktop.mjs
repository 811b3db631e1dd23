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

// The ffmpeg processes in the process group of the driver, which holds the program.
function ffmpegsIn(group) {
  let count = 0;
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    } catch {
      continue;
    }
    const close = stat.lastIndexOf(")");
    const comm = stat.slice(stat.indexOf("(") + 1, close);
    const pgrp = Number(stat.slice(close + 2).split(" ")[2]);
    if (comm === "ffmpeg" && pgrp === group) count++;
  }
  return count;
}

/** Samples how many conversions run at once until stopped: the most and the mean while any ran. */
function watchConcurrency(group) {
  let max = 0;
  let sum = 0;
  let samples = 0;
  const timer = setInterval(() => {
    const n = ffmpegsIn(group);
    max = Math.max(max, n);
    if (n > 0) {
      sum += n;
      samples++;
    }
  }, 100);
  return () => {
    clearInterval(timer);
    return { max, mean: samples ? sum / samples : 0 };
  };
}

// The arguments the native converter gives ffmpeg for an MP3 at 320 kbit/s.
function shellRun() {
  const script = `cd "$1" && ls *.mp3 | xargs -P ${AT_A_TIME} -I{} ffmpeg -loglevel level+info -y -protocol_whitelist file -i file:{} -vn -c:a libmp3lame -b:a 320k "file:$2/{}" 2>/dev/null`;
  const start = performance.now();
  execFileSync("sh", ["-c", script, "sh", input, shellOut]);
  return performance.now() - start;
}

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
  // The page's longest stall during the batch: the largest gap between ticks of a 10 ms timer.
  await s.execute(
    `window.__convertStall = { last: performance.now(), max: 0 };
     window.__convertStallTimer = setInterval(() => {
       const now = performance.now();
       const stall = window.__convertStall;
       stall.max = Math.max(stall.max, now - stall.last);
       stall.last = now;
     }, 10);`,
  );
  const stopWatching = watchConcurrency(app.driver.child.pid);
  await answerDialog(() => clickStart(s), { type: viewOut, viaLocation: true });
  const view = await batchMilliseconds(s, 15 * 60_000);
  const atOnce = stopWatching();
  const stall = await s.execute(
    `clearInterval(window.__convertStallTimer); return window.__convertStall.max;`,
  );
  const counts = await s.execute(
    `return document.querySelector(".convert-counts").textContent;`,
  );
  const shellAfter = shellRun();
  const shell = (shellBefore + shellAfter) / 2;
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
    `  ffmpeg at once in the view   max ${atOnce.max}, mean ${atOnce.mean.toFixed(2)} while converting`,
  );
  console.log(`  longest page stall           ${Math.round(stall)} ms`);
} finally {
  await app?.close();
  await cloud.stop();
}
