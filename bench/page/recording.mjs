#!/usr/bin/env node
// What a native take costs the page: the web process's CPU while the recording view polls
// the synthetic input once per frame and draws the meters, against the same view idle, and
// its resident memory over the take. Prints figures of one run, never pass/fail. Run under
// a display with the local cloud's port free:
//   xvfb-run -a node bench/page/recording.mjs
import { readFileSync, readdirSync } from "node:fs";
import { startCloud } from "../../tests/e2e-desktop/support/cloud.mjs";
import { clickButton, signIn } from "../../tests/e2e-desktop/support/signIn.mjs";
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";

const WINDOW_S = Number(process.env.RECORDING_BENCH_SECONDS ?? 20);
const MEMORY_S = Number(process.env.RECORDING_BENCH_MEMORY_SECONDS ?? 60);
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
  const walk = (pid) => (children.get(pid) ?? []).forEach((c) => (out.push(c), walk(c)));
  walk(root);
  return out;
}

function webProcess(driverPid) {
  const pid = descendants(driverPid).find((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, "latin1").startsWith("WebKitWebProces");
    } catch {
      return false;
    }
  });
  if (!pid) throw new Error("no web process found");
  return pid;
}

const cpuSeconds = (pid) => {
  const s = stat(pid);
  return (Number(s[11]) + Number(s[12])) / TICKS;
};
const rssMiB = (pid) =>
  Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "latin1"))[1]) / 1024;

async function cpuShare(pid, seconds) {
  const c0 = cpuSeconds(pid);
  const t0 = performance.now();
  await sleep(seconds * 1000);
  return (cpuSeconds(pid) - c0) / ((performance.now() - t0) / 1000);
}

const cloud = await startCloud();
const app = await launch({
  env: {
    LUMARO_AUDIO_INPUT: "synthetic",
    LUMARO_SYNTHETIC_RATE: "48000",
    LUMARO_SYNTHETIC_CHANNELS: "2",
  },
});
try {
  const s = app.session;
  await signIn(s, cloud, "13800009999");
  await clickButton(s, "控台录音录制、管理录音");
  await sleep(3000);
  const pid = webProcess(app.driver.child.pid);
  const idle = await cpuShare(pid, WINDOW_S);
  await clickButton(s, "开始录音");
  await sleep(2000);
  const recording = await cpuShare(pid, WINDOW_S);
  // The same take with the canvases left alone: what the drawing costs against the polling.
  await s.execute(
    `const g = CanvasRenderingContext2D.prototype;
     g.fillRect = g.clearRect = () => {};`,
  );
  const undrawn = await cpuShare(pid, WINDOW_S);
  const frames = await s.executeAsync(
    `let n = 0; const f = () => { n++; requestAnimationFrame(f); }; requestAnimationFrame(f);
     setTimeout(() => done(n), 2000);`,
  );
  const rss = [rssMiB(pid)];
  for (let t = 0; t < MEMORY_S; t += 10) {
    await sleep(10000);
    rss.push(rssMiB(pid));
  }
  await clickButton(s, "停止并保存");
  const pct = (x) => (x * 100).toFixed(2);
  console.log(`web process CPU, view idle:      ${pct(idle)} % of one core`);
  console.log(`web process CPU, recording:      ${pct(recording)} % of one core`);
  console.log(`polling and metering cost:       ${pct(recording - idle)} % of one core`);
  console.log(`  of which polling alone:        ${pct(undrawn - idle)} % of one core`);
  console.log(`animation frames per second:     ${(frames / 2).toFixed(0)}`);
  console.log(
    `web process RSS over ${MEMORY_S} s of take: ${rss.map((m) => m.toFixed(0)).join(" → ")} MiB`,
  );
} finally {
  await app.close();
  await cloud.stop();
}
