#!/usr/bin/env node
// A large file dropped on the desktop program's window from another program: the time from
// letting go of the button to the page's drop event holding the file, the program's and the
// web process's resident memory above their level before the drop (peak, sampled every 50 ms
// until 2 s after delivery), the page's longest timer gap meanwhile (whether the window kept
// answering), and the page's read speed of the first DROP_BENCH_READ_MB (default 64) of the
// file. DROP_BENCH_MB sets the size (default 500). Prints figures; never pass/fail. Run with
//   unshare -n bash -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1080x24" \
//     dbus-run-session -- node bench/bridge/drop-desktop.mjs'
// (LUMARO_BUILD_DIR picks another build, e.g. one from before a change.)
import {
  closeSync,
  mkdtempSync,
  openSync,
  readFileSync,
  rmSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { loadAverage } from "../loadAverage.mjs";
import { join } from "node:path";
import { dropOnWindow } from "../../tests/e2e-desktop/support/dragDrop.mjs";
import {
  childPids,
  programPid,
} from "../../tests/e2e-desktop/support/processes.mjs";
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";

const MB = Number(process.env.DROP_BENCH_MB ?? 500);
const READ_MB = Math.min(MB, Number(process.env.DROP_BENCH_READ_MB ?? 64));
const WAIT_MS = 120000;
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "latin1");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

function webProcessOf(program) {
  return childPids(program).find((p) =>
    readFileSync(`/proc/${p}/comm`, "latin1").startsWith("WebKitWebProces"),
  );
}

const dir = mkdtempSync(join(tmpdir(), "lumaro-drop-bench-"));
const file = join(dir, "婚礼 全程.wav");
const chunk = Buffer.alloc(8 << 20);
for (let i = 0; i < chunk.length; i++) chunk[i] = (i * 131 + 7) & 255;
const fd = openSync(file, "w");
for (let written = 0; written < MB * 1e6; written += chunk.length)
  writeSync(fd, chunk, 0, Math.min(chunk.length, MB * 1e6 - written));
closeSync(fd);

console.log(`load average at start: ${loadAverage()}`);
const app = await launch();
try {
  const s = app.session;
  await s.waitFor(
    "return document.getElementById('root')?.childElementCount > 0;",
  );
  const program = programPid(app.driver.child.pid);
  const web = webProcessOf(program);
  await s.execute(`
    window.__drop = null;
    window.__gap = 0;
    let last = performance.now();
    window.__ticker = setInterval(() => {
      const now = performance.now();
      window.__gap = Math.max(window.__gap, now - last);
      last = now;
    }, 20);
    const take = (e) => e.preventDefault();
    document.addEventListener("dragenter", take);
    document.addEventListener("dragover", take);
    document.addEventListener("drop", (e) => {
      e.preventDefault();
      const f = e.dataTransfer.files[0];
      window.__file = f;
      window.__drop = f ? { at: Date.now(), name: f.name, size: f.size } : { at: Date.now() };
    });`);
  await sleep(1000);
  const base = { program: residentMiB(program), web: residentMiB(web) };
  const peak = { ...base };
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak.program = Math.max(peak.program, residentMiB(program));
      peak.web = Math.max(peak.web, residentMiB(web));
      await sleep(50);
    }
  })();
  await s.execute("window.__gap = 0;");
  const released = await dropOnWindow(file);
  const drop = await s
    .waitFor("return window.__drop;", { timeoutMs: WAIT_MS, intervalMs: 50 })
    .catch(() => null);
  await sleep(2000);
  sampling = false;
  await sampler;
  const gap = await s.execute("return window.__gap;");
  console.log(
    `drop of a ${MB} MB file (${process.env.LUMARO_BUILD_DIR ?? "this build"})`,
  );
  if (!drop?.size) {
    console.log(`  not delivered within ${WAIT_MS / 1000} s`);
  } else {
    console.log(
      `  delivered after ${((drop.at - released) / 1000).toFixed(2)} s: ${drop.name}, ${drop.size} bytes`,
    );
  }
  console.log(
    `  extra resident memory, peak: program ${(peak.program - base.program).toFixed(0)} MiB, web process ${(peak.web - base.web).toFixed(0)} MiB`,
  );
  console.log(
    `  longest gap of a 20 ms page timer during the drop: ${gap.toFixed(0)} ms`,
  );
  if (drop?.size) {
    const read = await s.executeAsync(
      `const [bytes] = arguments;
       const t = performance.now();
       window.__file.slice(0, bytes).arrayBuffer().then(
         (b) => done({ ms: performance.now() - t, got: b.byteLength, last: new Uint8Array(b)[b.byteLength - 1] }),
         (e) => done({ error: String(e) }));`,
      [READ_MB * 1e6],
      WAIT_MS,
    );
    if (read.error) console.log(`  reading the file failed: ${read.error}`);
    else
      console.log(
        `  page read of the first ${READ_MB} MB of the dropped file: ${read.ms.toFixed(0)} ms, ${(read.got / 1e3 / read.ms).toFixed(0)} MB/s (last byte ${read.last}, expected ${(((read.got - 1) % chunk.length) * 131 + 7) & 255})`,
      );
  }
  console.log(
    "  before this change (outside measurement): 200 MB delivered after 93 s with the web process at 5.7 GB; 500 MB not delivered in 120 s",
  );
} finally {
  await app.close();
  rmSync(dir, { recursive: true, force: true });
}
