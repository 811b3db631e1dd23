#!/usr/bin/env node
// What a native take costs and how soon it is kept, in the real program with the synthetic
// input: the web process's CPU in the recording view idle and during a take at the input's
// real pace, each beside the same view with its canvases hidden (same run), and, with the
// input sped up, the time from "停止并保存" to the take listed for 1-hour and 3-hour takes,
// with Mesa's shader cache kept (the tests turn it off); and the take's cost again with the
// views benchmark's 2,000 bookings and eight takes listed, each take offering every booking.
// Prints figures of one run, never
// pass/fail. Run under a display with the local cloud's port free:
//   flock /tmp/lumaro-8787.lock xvfb-run -a node bench/page/recording.mjs
import { readFileSync, readdirSync, rmSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { signInOtherDevice } from "../../tests/e2e-browser/support/otherDevice.mjs";
import { startCloud } from "../../tests/e2e-desktop/support/cloud.mjs";
import {
  clickButton,
  signIn,
} from "../../tests/e2e-desktop/support/signIn.mjs";
import {
  freshDirs,
  keptShaderCache,
  launch,
} from "../../tests/e2e-desktop/support/webdriver.mjs";
import { COUNTS, pushViewRecords } from "./viewRecords.mjs";

const LISTED_TAKES = 8;
const WINDOW_S = Number(process.env.RECORDING_BENCH_SECONDS ?? 10);
const SPEED = Number(process.env.RECORDING_BENCH_SPEED ?? 500);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const TICKS = 100; // clock ticks per second of /proc's CPU times

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "latin1");
  return text.slice(text.lastIndexOf(")") + 2).split(" ");
}

function descendants(root) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(stat(entry)[1]);
      children.set(ppid, [...(children.get(ppid) ?? []), Number(entry)]);
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (pid) =>
    (children.get(pid) ?? []).forEach((c) => (out.push(c), walk(c)));
  walk(root);
  return out;
}

function processNamed(driverPid, prefix) {
  const pid = descendants(driverPid).find((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, "latin1").startsWith(prefix);
    } catch {
      return false;
    }
  });
  if (!pid) throw new Error(`no process ${prefix} found`);
  return pid;
}

const cpuSeconds = (pid) => {
  const s = stat(pid);
  return (Number(s[11]) + Number(s[12])) / TICKS;
};

async function cpuShares(pids, seconds) {
  const c0 = pids.map(cpuSeconds);
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const wall = (performance.now() - t0) / 1000;
  return pids.map((pid, i) => (cpuSeconds(pid) - c0[i]) / wall);
}

const hideCanvases = (s, hidden) =>
  s.execute(
    `document.querySelectorAll(".rec-view canvas").forEach((c) => (c.style.display = arguments[0] ? "none" : ""));`,
    [hidden],
  );

async function visibleAndHidden(s, pids) {
  const visible = await cpuShares(pids, WINDOW_S);
  await hideCanvases(s, true);
  const hidden = await cpuShares(pids, WINDOW_S);
  await hideCanvases(s, false);
  return { visible, hidden };
}

const recordedSeconds = (s) =>
  s.execute(
    `const [m, sec] = (document.querySelector(".rec-figures")?.textContent ?? "0:0").split(" ")[0].split(":");
     return Number(m) * 60 + Number(sec);`,
  );

/** Stops the take and returns the milliseconds until the list holds `count` takes. */
async function saveTime(s, count) {
  await clickButton(s, "停止并保存");
  const t0 = performance.now();
  await s.waitFor(
    `return document.querySelector(".rec-list b")?.textContent === "录音文件（" + arguments[0] + "）";`,
    { args: [count], timeoutMs: 600000, intervalMs: 20 },
  );
  return performance.now() - t0;
}

async function takeOf(s, seconds, count) {
  await clickButton(s, "开始录音");
  await s.waitFor(
    `return document.querySelector(".rec-status")?.textContent === " 录音中";`,
  );
  while ((await recordedSeconds(s)) < seconds) await sleep(100);
  return saveTime(s, count);
}

const RECORDING_ENV = {
  LUMARO_AUDIO_INPUT: "synthetic",
  LUMARO_SYNTHETIC_RATE: "48000",
  LUMARO_SYNTHETIC_CHANNELS: "2",
};

/** Runs `work` in a fresh program whose synthetic input plays at `speed`. */
async function withProgram(cloud, phone, speed, work) {
  const dirs = freshDirs("lumaro-bench-rec");
  const app = await launch({
    dirs,
    env: {
      ...keptShaderCache(join(dirs.root, "shaders")),
      ...RECORDING_ENV,
      LUMARO_SYNTHETIC_SPEED: String(speed),
    },
  });
  try {
    const s = app.session;
    await signIn(s, cloud, phone);
    await clickButton(s, "控台录音录制、管理录音");
    await s.execute(
      `const f = [...document.querySelectorAll(".rec-field")].find((e) => e.textContent.startsWith("位深"));
       const select = f.querySelector("select");
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, "16");
       select.dispatchEvent(new Event("change", { bubbles: true }));`,
    );
    return await work(s, app);
  } finally {
    await app.close();
    rmSync(dirs.root, { recursive: true, force: true });
  }
}

const cloud = await startCloud();
try {
  // CPU is measured with the input at its real pace: a sped-up input costs what a take never does.
  const cpu = await withProgram(cloud, "13800009999", 1, async (s, app) => {
    await sleep(3000);
    const web = processNamed(app.driver.child.pid, "WebKitWebProces");
    const program = processNamed(app.driver.child.pid, "lumaro");
    const pids = [web, program];
    const idle = await visibleAndHidden(s, pids);
    await clickButton(s, "开始录音");
    await s.waitFor(
      `return document.querySelector(".rec-status")?.textContent === " 录音中";`,
    );
    await sleep(2000);
    const take = await visibleAndHidden(s, pids);
    await saveTime(s, 1);
    return { idle, take };
  });
  const libraryPhone = "13800009997";
  await pushViewRecords(await signInOtherDevice(cloud, libraryPhone));
  const library = await withProgram(cloud, libraryPhone, 1, async (s, app) => {
    for (let n = 1; n <= LISTED_TAKES; n++) await takeOf(s, 1, n);
    await s.waitFor(
      `return document.querySelector(".rec-event")?.options.length === arguments[0];`,
      { args: [COUNTS.events + 1], timeoutMs: 120000 },
    );
    const web = processNamed(app.driver.child.pid, "WebKitWebProces");
    const program = processNamed(app.driver.child.pid, "lumaro");
    await clickButton(s, "开始录音");
    await s.waitFor(
      `return document.querySelector(".rec-status")?.textContent === " 录音中";`,
    );
    await sleep(2000);
    const take = await visibleAndHidden(s, [web, program]);
    await saveTime(s, LISTED_TAKES + 1);
    return take;
  });
  const saves = await withProgram(cloud, "13800009998", SPEED, async (s) => ({
    hour: await takeOf(s, 3600, 1),
    threeHours: await takeOf(s, 3 * 3600, 2),
  }));

  const pct = (x) => `${(x * 100).toFixed(1)} %`;
  const row = (name, m) =>
    console.log(
      `${name.padEnd(30)} web ${pct(m.visible[0])} (canvases hidden ${pct(m.hidden[0])}), ` +
        `program ${pct(m.visible[1])} (${pct(m.hidden[1])}) of one core`,
    );
  console.log(
    `load average ${loadavg()
      .map((l) => l.toFixed(1))
      .join(
        " ",
      )}; CPU with the input at 1x, takes to save at ${SPEED}x; Mesa's shader cache kept`,
  );
  row("recording view, idle:", cpu.idle);
  row("recording view, during a take:", cpu.take);
  row(`with ${COUNTS.events} bookings, ${LISTED_TAKES} takes:`, library);
  console.log(`save after stop, 1-hour take:  ${saves.hour.toFixed(0)} ms`);
  console.log(
    `save after stop, 3-hour take:  ${saves.threeHours.toFixed(0)} ms`,
  );
} finally {
  await cloud.stop();
}
