#!/usr/bin/env node
// While a song plays in the desktop program: the web process's share of one core with the
// player bar as it is and, in the same run, with its waveform canvas hidden (the anchor), and
// its resident memory sampled over PLAYBACK_BENCH_MINUTES (default 5) with the slope of a
// least-squares line through the samples, in MiB per minute; then, with the song paused and
// the program settled, the web process's share of a core beside the sample browser's web
// process showing a blank page (the anchor). The program keeps Mesa's shader cache, which the
// tests turn off. Prints figures; never pass/fail.
// Binds 127.0.0.1:8787, so:
//   flock /tmp/lumaro-8787.lock xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     node bench/page/playback-desktop.mjs
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { loadAverage } from "../loadAverage.mjs";
import { join } from "node:path";
import { signInOtherDevice } from "../../tests/e2e-browser/support/otherDevice.mjs";
import { monoWav16 } from "../../tests/e2e-browser/support/wav.mjs";
import { startCloud } from "../../tests/e2e-desktop/support/cloud.mjs";
import {
  childPids,
  programPid,
} from "../../tests/e2e-desktop/support/processes.mjs";
import {
  openPlaylist,
  signIn,
} from "../../tests/e2e-desktop/support/signIn.mjs";
import { spawn } from "node:child_process";
import {
  environmentFor,
  freshDirs,
  keptShaderCache,
  launch,
} from "../../tests/e2e-desktop/support/webdriver.mjs";

const PHONE = "13800006666";
const MINUTES = Number(process.env.PLAYBACK_BENCH_MINUTES ?? 5);
const CPU_SECONDS = 30;
const RATE = 8000;
const SONG_SECONDS = 60 * (MINUTES + 3);
const TICKS_PER_SECOND = 100;
// Past the player's suspend of its silent audio context.
const SETTLE_SECONDS = 10;
const SAMPLE_BROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

function webProcess(driverPid) {
  const program = programPid(driverPid);
  const pid = childPids(program).find((p) =>
    readFileSync(`/proc/${p}/comm`, "latin1").startsWith("WebKitWebProces"),
  );
  if (!pid) throw new Error("no web process");
  return pid;
}

function descendantNamed(root, prefix) {
  for (const pid of childPids(root)) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "latin1").startsWith(prefix))
        return pid;
    } catch {
      continue;
    }
    const found = descendantNamed(pid, prefix);
    if (found) return found;
  }
  return null;
}

async function sampleBrowserIdleShare() {
  const dirs = freshDirs("lumaro-bench-sample");
  const child = spawn(SAMPLE_BROWSER, ["about:blank"], {
    env: environmentFor(dirs),
    stdio: "ignore",
  });
  try {
    let pid = null;
    const deadline = Date.now() + 120000;
    while (!pid && Date.now() < deadline) {
      await sleep(200);
      pid = descendantNamed(child.pid, "WebKitWebProces");
    }
    if (!pid) throw new Error("the sample browser started no web process");
    await sleep(SETTLE_SECONDS * 1000);
    return await coreShare(pid, CPU_SECONDS);
  } finally {
    child.kill("SIGKILL");
    rmSync(dirs.root, { recursive: true, force: true });
  }
}

function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]);
}

function residentMiB(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "latin1");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

async function coreShare(pid, seconds) {
  const ticks = cpuTicks(pid);
  const start = performance.now();
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - start) / 1000;
  return ((cpuTicks(pid) - ticks) / TICKS_PER_SECOND / elapsed) * 100;
}

function slope(samples) {
  const n = samples.length;
  const mx = samples.reduce((a, s) => a + s.minute, 0) / n;
  const my = samples.reduce((a, s) => a + s.mib, 0) / n;
  let num = 0;
  let den = 0;
  for (const s of samples) {
    num += (s.minute - mx) * (s.mib - my);
    den += (s.minute - mx) ** 2;
  }
  return num / den;
}

console.log(`load average at start: ${loadAverage()}`);
const cloud = await startCloud();
const shaderCache = mkdtempSync(join(tmpdir(), "lumaro-bench-shaders-"));
let app;
try {
  const other = await signInOtherDevice(cloud, PHONE);
  await other.createPlaylist({ id: "pl-bench", name: "播放基准" }, [
    {
      id: "s-long",
      title: "长曲",
      artist: "乐队",
      duration_ms: SONG_SECONDS * 1000,
      wav: monoWav16(RATE, RATE * SONG_SECONDS, (i) =>
        Math.round(9000 * Math.sin((2 * Math.PI * 440 * i) / RATE)),
      ),
    },
  ]);
  app = await launch({ env: keptShaderCache(shaderCache) });
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await openPlaylist(s, "播放基准", 60000);
  await s.click(await s.findElement(".player-bar .pb-play"));
  await s.waitFor(
    `return document.querySelector(".pb-time")?.textContent >= "00:03";`,
    {
      timeoutMs: 60000,
    },
  );
  const pid = webProcess(app.driver.child.pid);
  const shown = await coreShare(pid, CPU_SECONDS);
  await s.execute(
    `const style = document.createElement("style");
     style.id = "bench-hide";
     style.textContent = ".pb-wave-canvas { visibility: hidden; }";
     document.head.append(style);`,
  );
  const hidden = await coreShare(pid, CPU_SECONDS);
  await s.execute(`document.getElementById("bench-hide").remove();`);
  console.log(
    `Web process while a song plays, share of one core over ${CPU_SECONDS} s (Mesa's shader cache kept)`,
  );
  console.log(`  player bar as it is:           ${shown.toFixed(1)} %`);
  console.log(`  its waveform canvas hidden:    ${hidden.toFixed(1)} %`);

  const samples = [];
  const start = performance.now();
  while (performance.now() - start < MINUTES * 60000) {
    samples.push({
      minute: (performance.now() - start) / 60000,
      mib: residentMiB(pid),
    });
    await sleep(10000);
  }
  samples.push({
    minute: (performance.now() - start) / 60000,
    mib: residentMiB(pid),
  });
  const playing = await s.execute(
    `return document.querySelector(".pb-time").textContent;`,
  );
  console.log(
    `Web process resident memory over ${MINUTES} min of playback (sampled every 10 s, at ${playing} at the end)`,
  );
  console.log(
    `  ${samples[0].mib.toFixed(0)} → ${samples.at(-1).mib.toFixed(0)} MiB, slope ${slope(samples).toFixed(2)} MiB/min`,
  );

  await s.click(await s.findElement(".player-bar .pb-play"));
  await sleep(SETTLE_SECONDS * 1000);
  const settled = await coreShare(pid, CPU_SECONDS);
  const anchor = await sampleBrowserIdleShare();
  console.log(
    `Web process idle, paused and settled for ${SETTLE_SECONDS} s, share of one core over ${CPU_SECONDS} s`,
  );
  console.log(`  the program:                   ${settled.toFixed(2)} %`);
  console.log(`  sample browser, blank page:    ${anchor.toFixed(2)} %`);
} finally {
  await app?.close();
  await cloud.stop();
  rmSync(shaderCache, { recursive: true, force: true });
  console.log(`load average at end: ${loadAverage()}`);
}
