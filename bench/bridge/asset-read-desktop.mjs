#!/usr/bin/env node
// The page reading a file of ASSET_BENCH_MB (default 64) MB from the desktop program, whole
// and as a 16 MB range, through the asset scheme's stream (a fetch) and through the memory the
// program shares with the web process (the bridge's readFile), against a copy of the same
// bytes in the page (the anchor). Medians of ASSET_BENCH_REPEATS (default 3) runs. Prints figures; never
// pass/fail. Run with
//   unshare -n bash -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1080x24" \
//     dbus-run-session -- node bench/bridge/asset-read-desktop.mjs'
// (LUMARO_BUILD_DIR picks another build, e.g. one from before a change.)
import { mkdirSync, writeFileSync } from "node:fs";
import { loadAverage } from "../loadAverage.mjs";
import { join } from "node:path";
import {
  appDataDir,
  freshDirs,
  launch,
} from "../../tests/e2e-desktop/support/webdriver.mjs";

const MB = Number(process.env.ASSET_BENCH_MB ?? 64);
const repeats = Number(process.env.ASSET_BENCH_REPEATS ?? 3);
const dirs = freshDirs("lumaro-asset-bench");
const folder = join(appDataDir(dirs), "recordings");
mkdirSync(folder, { recursive: true });
const file = join(folder, "bench.wav");
const bytes = Buffer.alloc(MB * 1e6);
for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + 7) & 255;
writeFileSync(file, bytes);

console.log(`load average at start: ${loadAverage()}`);
const app = await launch({ dirs });
try {
  // The old path alone can take longer than the driver's default 30 s.
  await app.session.setScriptTimeout(600000);
  const r = await app.session.executeAsync(
    `const [path, repeats] = arguments;
     const url = window.__LUMARO__.core.convertFileSrc(path);
     const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
     const time = async (fn) => {
       const runs = [];
       let result;
       for (let i = 0; i < repeats; i++) {
         const t = performance.now();
         result = await fn();
         runs.push(performance.now() - t);
       }
       return { ms: median(runs), result };
     };
     const core = window.__LUMARO__.core;
     (async () => {
       const fetched = await time(async () => new Uint8Array(await (await fetch(url)).arrayBuffer()));
       const fetchedRange = await time(async () =>
         (await (await fetch(url, { headers: { Range: "bytes=0-15999999" } })).arrayBuffer()).byteLength);
       const shared = await time(() => core.readFile(path));
       const sharedRange = await time(async () => (await core.readFile(path, 0, 16000000)).length);
       const same = shared.result.length === fetched.result.length &&
         shared.result.every((b, i) => b === fetched.result[i]);
       const copy = await time(async () => fetched.result.slice().length);
       done({ fetched: fetched.ms, length: fetched.result.length, last: fetched.result[fetched.result.length - 1],
              fetchedRange: fetchedRange.ms, rangeLength: fetchedRange.result,
              shared: shared.ms, sharedRange: sharedRange.ms, same, copy: copy.ms });
     })().catch((e) => done({ error: String(e) }));`,
    [file, repeats],
    600000,
  );
  if (r.error) throw new Error(r.error);
  const rate = (bytes, ms) => (bytes / 1e3 / ms).toFixed(0);
  const line = (what, ms, n) =>
    console.log(`  ${what}: ${ms.toFixed(0)} ms, ${rate(n, ms)} MB/s`);
  console.log(
    `read of ${MB} MB (${process.env.LUMARO_BUILD_DIR ?? "this build"}), median of ${repeats}; ` +
      `${r.length} bytes, last ${r.last}, expected ${bytes[bytes.length - 1]}; both ways alike: ${r.same}`,
  );
  line("whole file, asset scheme stream (old)", r.fetched, r.length);
  line("whole file, shared memory (new)", r.shared, r.length);
  line("16 MB range, asset scheme stream (old)", r.fetchedRange, r.rangeLength);
  line("16 MB range, shared memory (new)", r.sharedRange, r.rangeLength);
  line("copy in the page (anchor)", r.copy, r.length);
  console.log(
    `  shared memory against the anchor: ${(r.shared / r.copy).toFixed(1)}x its time`,
  );
} finally {
  await app.close();
}
