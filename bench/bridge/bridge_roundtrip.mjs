// Round trip of one command carrying a byte array through the page bridge of the real program
// (staged in the memory shared with the program), against a plain copy of the same bytes in the
// page, at 10, 40 and 200 MiB (BRIDGE_BENCH_SIZES, in MiB). Each size runs in a program of its
// own: the cold trip is the first one there, beside the page's first copy of that many bytes;
// the warm figures are medians of BRIDGE_BENCH_REPEATS rounds of trips and copies that follow,
// taken in turn. BRIDGE_BENCH_JSON=1 also times the bytes as a JSON array of numbers (minutes at 200 MiB).
// Run under a display, e.g.
//   xvfb-run -a node bench/bridge/bridge_roundtrip.mjs
import { readFileSync } from "node:fs";
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";

const mib = 1024 * 1024;
const sizes = (process.env.BRIDGE_BENCH_SIZES ?? "10,40,200")
  .split(",")
  .map((s) => Number(s) * mib);
const repeats = Number(process.env.BRIDGE_BENCH_REPEATS ?? 5);
const withJson = process.env.BRIDGE_BENCH_JSON === "1";
const goal = 1.5;

// write_file_at reads its whole byte array before it looks at the target, and a target in
// no approved folder is refused at once, so the time is the transport's.
const measure = `
  const [size, repeats, withJson] = arguments;
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
  const invoke = window.__LUMARO__.core.invoke;
  const target = "/nonexistent-bench-folder/bench.bin";
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  const elapsed = async (fn) => {
    const t = performance.now();
    await fn();
    return performance.now() - t;
  };
  const settle = (p) => p.then(() => null, (e) => e);
  const replies = [];
  let check = 0;
  const copyOnce = async () => { const c = bytes.slice(); check ^= c[size - 1]; };
  const tripOnce = async (data) => replies.push(await settle(invoke("write_file_at", { path: target, data })));
  // The page's clock counts whole milliseconds: a warm figure is the mean of as many runs in a
  // row as take some 20 ms.
  const runsIn20Ms = async (fn) => Math.min(50, Math.ceil(20 / Math.max(0.5, await elapsed(fn))));
  const perRun = async (fn, runs) => (await elapsed(async () => { for (let k = 0; k < runs; k++) await fn(); })) / runs;
  (async () => {
    const coldCopy = await elapsed(copyOnce);
    const coldTrip = await elapsed(() => tripOnce(bytes));
    const copyRuns = await runsIn20Ms(copyOnce);
    const tripRuns = await runsIn20Ms(() => tripOnce(bytes));
    const copies = [];
    const trips = [];
    for (let i = 0; i < repeats; i++) {
      copies.push(await perRun(copyOnce, copyRuns));
      trips.push(await perRun(() => tripOnce(bytes), tripRuns));
    }
    const json = withJson ? await elapsed(() => tripOnce(Array.from(bytes))) : null;
    done({ coldCopy, coldTrip, copy: median(copies), raw: median(trips), json, check, replies: [...new Set(replies.map(String))] });
  })().catch((e) => done({ error: String(e) }));`;

const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];
const ratioText = (trip, copy) => {
  const ratio = trip / copy;
  return `${ratio.toFixed(2)}x the copy (goal <= ${goal}x: ${ratio <= goal ? "met" : "not met"})`;
};

console.log(
  `bridge round trip of a byte array, warm = median of ${repeats}; load average ${loadAverage()}`,
);
for (const size of sizes) {
  const app = await launch();
  try {
    await app.session.setScriptTimeout(600000);
    const r = await app.session.executeAsync(
      measure,
      [size, repeats, withJson],
      600000,
    );
    if (r.error) throw new Error(r.error);
    console.log(
      `${(size / mib).toFixed(0)} MiB (replies: ${r.replies.join(" | ")})`,
    );
    console.log(
      `  cold: trip ${r.coldTrip.toFixed(1)} ms, copy in the page ${r.coldCopy.toFixed(1)} ms: ${ratioText(r.coldTrip, r.coldCopy)}`,
    );
    console.log(
      `  warm: trip ${r.raw.toFixed(1)} ms, copy in the page ${r.copy.toFixed(1)} ms: ${ratioText(r.raw, r.copy)}`,
    );
    if (r.json !== null)
      console.log(
        `  JSON array: ${r.json.toFixed(1)} ms (${(r.json / r.copy).toFixed(1)}x the warm copy)`,
      );
  } finally {
    await app.close();
  }
}
console.log(`load average at the end ${loadAverage()}`);
