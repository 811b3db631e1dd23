#!/usr/bin/env node
// The page reading a file of ASSET_BENCH_MB (default 64) MB through the asset scheme of the
// desktop program, whole and as a 16 MB range, against a copy of the same bytes in the page
// (the anchor). Medians of ASSET_BENCH_REPEATS (default 3) runs. Prints figures; never
// pass/fail. Run with
//   unshare -n bash -c 'ip link set lo up; xvfb-run -a -s "-screen 0 1920x1080x24" \
//     dbus-run-session -- node bench/bridge/asset-read-desktop.mjs'
// (LUMARO_BUILD_DIR picks another build, e.g. one from before a change.)
import { mkdirSync, writeFileSync } from "node:fs";
import { loadavg } from "node:os";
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

console.log(
  `load average at start: ${loadavg()
    .map((l) => l.toFixed(1))
    .join(" ")}`,
);
const app = await launch({ dirs });
try {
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
     (async () => {
       const whole = await time(async () => new Uint8Array(await (await fetch(url)).arrayBuffer()));
       const range = await time(async () =>
         (await (await fetch(url, { headers: { Range: "bytes=0-15999999" } })).arrayBuffer()).byteLength);
       const copy = await time(async () => whole.result.slice().length);
       done({ whole: whole.ms, length: whole.result.length, last: whole.result[whole.result.length - 1],
              range: range.ms, rangeLength: range.result, copy: copy.ms });
     })().catch((e) => done({ error: String(e) }));`,
    [file, repeats],
    600000,
  );
  if (r.error) throw new Error(r.error);
  const rate = (bytes, ms) => (bytes / 1e3 / ms).toFixed(0);
  console.log(
    `asset scheme read of ${MB} MB (${process.env.LUMARO_BUILD_DIR ?? "this build"}), median of ${repeats}`,
  );
  console.log(
    `  whole file: ${r.whole.toFixed(0)} ms, ${rate(r.length, r.whole)} MB/s (${r.length} bytes, last ${r.last}, expected ${bytes[bytes.length - 1]})`,
  );
  console.log(
    `  16 MB range: ${r.range.toFixed(0)} ms, ${rate(r.rangeLength, r.range)} MB/s`,
  );
  console.log(
    `  copy in the page (anchor): ${r.copy.toFixed(0)} ms, ${rate(r.length, r.copy)} MB/s`,
  );
} finally {
  await app.close();
}
