#!/usr/bin/env node
// MP3 encoding of four minutes of stereo PCM at 320 and 128 kbit/s by the page's own MP3 writer
// (its chunk, its kept worker), in the desktop program and in Chromium, against Debian's lame
// program on the same samples in the same run (its wall time, and its processor time, which a
// busy machine does not stretch). The program's processor time is split by thread, and its
// first export, which compiles the encoder, is printed apart. Rounds alternate the three;
// medians are printed. Prints figures; never pass/fail. Needs a display and no cloud:
//   xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- node bench/page/mp3-desktop.mjs
import { spawnSync } from "node:child_process";
import {
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { loadAverage } from "../loadAverage.mjs";
import { join } from "node:path";
import {
  launchBrowser,
  serveFolder,
  webDist,
} from "../../tests/e2e-browser/support/browser.mjs";
import {
  childPids,
  programPid,
} from "../../tests/e2e-desktop/support/processes.mjs";
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";
import { lameRun, stereoPcm } from "./mp3.mjs";
import { watchThreads } from "./mp3Threads.mjs";

const RATE = 44100;
const SECONDS = 240;
const ROUNDS = Number(process.env.MP3_BENCH_ROUNDS ?? 3);
// The page Chromium gets: the built one, or BENCH_WEB_DIST (an earlier build, beside an earlier
// LUMARO_BUILD_DIR, for a figure before a change).
const DIST = process.env.BENCH_WEB_DIST ?? webDist;
// The page's own MP3 writer, loaded as the clip editor and the conversion view load it.
const WRITER =
  "/assets/" +
  readdirSync(join(DIST, "assets")).find((f) => /^mp3Export-.*\.js$/.test(f));

// The samples of stereoPcm in mp3.mjs, made again in the page: too many to send there.
const sample = (i, c, noise) =>
  Math.round(12000 * (Math.sin(i / (c ? 23 : 16)) + noise()));
const noiseSource = () => {
  let seed = 1;
  return () =>
    ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648 - 0.5) *
    0.2;
};

// In the page: the samples of the WAV below as an AudioBuffer, kept for `encodeInPage`.
function prepareInPage({ rate, seconds, sample, noiseSource }) {
  const at = new Function(`return ${sample}`)();
  const noise = new Function(`return ${noiseSource}`)()();
  const frames = rate * seconds;
  const channels = [new Float32Array(frames), new Float32Array(frames)];
  for (let i = 0; i < frames; i++)
    for (let c = 0; c < 2; c++) channels[c][i] = at(i, c, noise) / 32768;
  const buffer = new AudioBuffer({
    length: frames,
    numberOfChannels: 2,
    sampleRate: rate,
  });
  channels.forEach((channel, c) => buffer.copyToChannel(channel, c));
  window.benchBuffer = buffer;
}

// In the page: the prepared buffer through the MP3 writer (its chunk exports that one function).
async function encodeInPage({ writer, kbps }) {
  const exported = Object.values(await import(writer));
  if (exported.length !== 1 || typeof exported[0] !== "function")
    throw new Error(
      `the MP3 writer's chunk changed: ${exported.length} exports`,
    );
  const buffer = window.benchBuffer;
  window.benchBuffer = null;
  const start = performance.now();
  const blob = await exported[0](buffer, kbps);
  return { ms: performance.now() - start, bytes: blob.size };
}

// The program's web process, where its page and the page's workers run.
function webProcess(driverPid) {
  return childPids(programPid(driverPid)).find((p) =>
    readFileSync(`/proc/${p}/comm`, "latin1").startsWith("WebKitWebProces"),
  );
}

function cpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) * 10;
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const args = (kbps) => ({
  writer: WRITER,
  kbps,
  rate: RATE,
  seconds: SECONDS,
  sample: String(sample),
  noiseSource: String(noiseSource),
});

console.log(`load average at start: ${loadAverage()}`);
const work = mkdtempSync(join(tmpdir(), "lumaro-bench-mp3-"));
const wav = join(work, "pcm.wav");
writeFileSync(wav, stereoPcm().wav);
const site = await serveFolder(DIST);
const browser = await launchBrowser();
const app = await launch();
try {
  const page = await browser.newPage();
  await page.goto(site.url + "/");
  const s = app.session;
  await s.setScriptTimeout(600000);
  const web = webProcess(app.driver.child.pid);
  const inProgram = async (kbps) => {
    await s.execute(`(${prepareInPage})(arguments[0]);`, [args(kbps)]);
    const before = cpuMs(web);
    const stopWatch = watchThreads(web);
    const r = await s.executeAsync(
      `(${encodeInPage})(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
      [args(kbps)],
      600000,
    );
    const threads = stopWatch();
    if (r.error) throw new Error(r.error);
    return { ...r, cpuMs: cpuMs(web) - before, threads };
  };
  const inChromium = async (kbps) => {
    await page.evaluate(prepareInPage, args(kbps));
    return page.evaluate(encodeInPage, args(kbps));
  };
  console.log(
    `MP3 encoding of ${SECONDS / 60} minutes of stereo 16-bit PCM at 44.1 kHz, ${ROUNDS} round(s), medians`,
  );
  // The page's first export starts a worker that compiles the encoder; later ones reuse it.
  let firstInPage = null;
  const lameCpuBy = {};
  for (const kbps of [320, 128]) {
    const r = {
      program: [],
      programCpu: [],
      chromium: [],
      lame: [],
      lameCpu: [],
      lameJoint: [],
      bytes: 0,
      threads: [],
    };
    for (let round = 0; round < ROUNDS; round++) {
      const p = await inProgram(kbps);
      firstInPage ??= { kbps, ...p };
      r.program.push(p.ms);
      r.programCpu.push(p.cpuMs);
      r.bytes = p.bytes;
      r.threads.push(p.threads);
      r.chromium.push((await inChromium(kbps)).ms);
      const l = lameRun(wav, `${wav}.mp3`, kbps);
      r.lame.push(l.ms);
      r.lameCpu.push(l.cpuMs);
      r.lameJoint.push(lameRun(wav, `${wav}.mp3`, kbps, "j").cpuMs);
    }
    const [p, pc, c, l, lc] = [
      r.program,
      r.programCpu,
      r.chromium,
      r.lame,
      r.lameCpu,
    ].map(median);
    lameCpuBy[kbps] = lc;
    const ms = (v) => `${v.toFixed(0)} ms`.padStart(9);
    console.log(`  ${kbps} kbit/s, wall / processor time (web process, lame)`);
    console.log(
      `    program worker: ${ms(p)} / ${ms(pc)}  (${(r.bytes / 1048576).toFixed(1)} MB)`,
    );
    // Thread names as the kernel keeps them (their last 15 characters): "WebCore: Worker"
    // runs the encoder, "t Helper Thread" compiles WebAssembly, "WebKitWebProces" is the page.
    const names = [...new Set(r.threads.flatMap(Object.keys))];
    const split = names
      .map((n) => [n, median(r.threads.map((t) => t[n] ?? 0))])
      .filter(([, v]) => v > 0)
      .sort((a, b) => b[1] - a[1])
      .map(([n, v]) => `${n} ${v.toFixed(0)}`);
    console.log(`      by thread (ms): ${split.join(", ")}`);
    console.log(`    Chromium worker:${ms(c)}`);
    console.log(`    lame program:   ${ms(l)} / ${ms(lc)}`);
    const lj = median(r.lameJoint);
    console.log(
      `    lame, joint stereo as the page's encoder writes: ${ms(lj).trim()} processor (program / that ${(pc / lj).toFixed(2)}x)`,
    );
    console.log(
      `    program / lame: ${(p / l).toFixed(2)}x wall, ${(pc / lc).toFixed(2)}x processor; Chromium / lame ${(c / l).toFixed(2)}x wall`,
    );
  }
  const cold = firstInPage;
  console.log(
    `  first export of the page (${cold.kbps} kbit/s, the encoder compiled): ${cold.ms.toFixed(0)} ms / ${cold.cpuMs.toFixed(0)} ms (${(cold.cpuMs / lameCpuBy[cold.kbps]).toFixed(2)}x lame's processor); by thread (ms): ${Object.entries(
      cold.threads,
    )
      .sort((a, b) => b[1] - a[1])
      .map(([n, v]) => `${n} ${v}`)
      .join(", ")}`,
  );
} finally {
  await app.close();
  await browser.close();
  await site.close();
  rmSync(work, { recursive: true, force: true });
  console.log(`load average at end: ${loadAverage()}`);
}
