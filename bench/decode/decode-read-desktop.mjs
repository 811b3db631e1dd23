#!/usr/bin/env node
// A FLAC of DECODE_READ_BENCH_MINUTES (default 5) minutes, stereo 44.1 kHz, decoded by the
// desktop program and its WAV read back by the page (the path playback takes for a type the
// web engine does not decode), against the ffmpeg CLI decoding the same file to a WAV (the
// anchor) in the same run. Medians of DECODE_READ_BENCH_REPEATS (default 3). Prints figures;
// never pass/fail. Run with
//   unshare -n bash -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1080x24" \
//     dbus-run-session -- node bench/decode/decode-read-desktop.mjs'
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { loadAverage } from "../loadAverage.mjs";
import { join } from "node:path";
import {
  appDataDir,
  freshDirs,
  launch,
} from "../../tests/e2e-desktop/support/webdriver.mjs";

const MINUTES = Number(process.env.DECODE_READ_BENCH_MINUTES ?? 5);
const repeats = Number(process.env.DECODE_READ_BENCH_REPEATS ?? 3);
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
const dirs = freshDirs("lumaro-decode-read-bench");
const folder = join(appDataDir(dirs), "recordings");
mkdirSync(folder, { recursive: true });
const flac = join(folder, "bench.flac");
const ffmpeg = (...args) =>
  execFileSync("ffmpeg", ["-v", "error", "-y", ...args]);
// Two detuned tones with noise, so the FLAC is as large as music's.
ffmpeg(
  "-f",
  "lavfi",
  "-i",
  `sine=frequency=440:duration=${MINUTES * 60}:sample_rate=44100`,
  "-f",
  "lavfi",
  "-i",
  `anoisesrc=duration=${MINUTES * 60}:sample_rate=44100:amplitude=0.2`,
  "-filter_complex",
  "[0][1]amerge=inputs=2,aformat=channel_layouts=stereo",
  "-c:a",
  "flac",
  flac,
);

function cliOnce() {
  const out = join(dirs.root, "cli.wav");
  const t = performance.now();
  ffmpeg("-i", flac, "-f", "wav", out);
  const ms = performance.now() - t;
  rmSync(out, { force: true });
  return ms;
}

console.log(`load average at start: ${loadAverage()}`);
const app = await launch({ dirs });
try {
  await app.session.setScriptTimeout(600000);
  const cli = [];
  const page = [];
  for (let i = 0; i < repeats; i++) {
    cli.push(cliOnce());
    const r = await app.session.executeAsync(
      `const [path] = arguments;
       const core = window.__LUMARO__.core;
       (async () => {
         const source = await core.readFile(path);
         const t0 = performance.now();
         const reply = await core.invoke("decode_audio", { data: source });
         const t1 = performance.now();
         const wav = await core.readFile(reply.wav_path);
         const t2 = performance.now();
         done({ flacBytes: source.length, wavBytes: wav.length, decode: t1 - t0, read: t2 - t1 });
       })().catch((e) => done({ error: String(e) }));`,
      [flac],
      600000,
    );
    if (r.error) throw new Error(r.error);
    page.push(r);
  }
  const ms = (xs) => `${median(xs).toFixed(0)} ms`;
  const decode = page.map((r) => r.decode);
  const read = page.map((r) => r.read);
  const total = page.map((r) => r.decode + r.read);
  console.log(
    `${MINUTES}-min FLAC (${(page[0].flacBytes / 1e6).toFixed(1)} MB → WAV ${(page[0].wavBytes / 1e6).toFixed(1)} MB), median of ${repeats}`,
  );
  console.log(`  program decode (decode_audio):   ${ms(decode)}`);
  console.log(
    `  page reads the WAV:              ${ms(read)} (${(page[0].wavBytes / 1e3 / median(read)).toFixed(0)} MB/s)`,
  );
  console.log(`  decode + read:                   ${ms(total)}`);
  console.log(`  ffmpeg CLI to a WAV (anchor):    ${ms(cli)}`);
  console.log(
    `  decode + read against the CLI:   ${(median(total) / median(cli)).toFixed(2)}x`,
  );
  console.log(`load average at end: ${loadAverage()}`);
} finally {
  await app.close();
}
