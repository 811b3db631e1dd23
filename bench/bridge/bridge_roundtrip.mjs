// Round trip of one command carrying 10 MB (BRIDGE_BENCH_BYTES) through the page bridge of
// the real program: as a byte array (staged in the memory shared with the program) and as a
// JSON array of numbers (left out with BRIDGE_BENCH_JSON=0, as it takes minutes at 200 MiB),
// against a plain copy of the same bytes in the page. Prints medians and ratios of one run.
// Run under a display, e.g.
//   xvfb-run -a node bench/bridge/bridge_roundtrip.mjs
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";

const size = Number(process.env.BRIDGE_BENCH_BYTES ?? 10 * 1024 * 1024);
const repeats = Number(process.env.BRIDGE_BENCH_REPEATS ?? 5);
const withJson = process.env.BRIDGE_BENCH_JSON !== "0";

// write_file_at reads its whole byte array before it looks at the target, and a target in
// no approved folder is refused at once, so the time is the transport's.
const measure = `
  const [size, repeats, withJson] = arguments;
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
  const invoke = window.__LUMARO__.core.invoke;
  const target = "/nonexistent-bench-folder/bench.bin";
  const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
  const time = async (fn) => {
    const runs = [];
    for (let i = 0; i < repeats; i++) {
      const t = performance.now();
      await fn();
      runs.push(performance.now() - t);
    }
    return median(runs);
  };
  const settle = (p) => p.then(() => null, (e) => e);
  (async () => {
    let check = 0;
    const copy = await time(async () => { const c = bytes.slice(); check ^= c[size - 1]; });
    const lastError = [];
    const raw = await time(async () => lastError[0] = await settle(invoke("write_file_at", { path: target, data: bytes })));
    const json = withJson ? await time(async () => lastError[1] = await settle(invoke("write_file_at", { path: target, data: Array.from(bytes) }))) : null;
    done({ copy, raw, json, check, replies: lastError });
  })().catch((e) => done({ error: String(e) }));`;

const app = await launch();
try {
  await app.session.setScriptTimeout(600000);
  const r = await app.session.executeAsync(
    measure,
    [size, repeats, withJson],
    600000,
  );
  if (r.error) throw new Error(r.error);
  const mb = (size / 1e6).toFixed(1);
  console.log(`bridge round trip of ${mb} MB, median of ${repeats} runs`);
  console.log(`  replies: ${JSON.stringify(r.replies)}`);
  console.log(`  copy in the page: ${r.copy.toFixed(2)} ms`);
  console.log(
    `  byte array:       ${r.raw.toFixed(1)} ms  (${(r.raw / r.copy).toFixed(1)}x the copy)`,
  );
  if (r.json !== null)
    console.log(
      `  JSON array:       ${r.json.toFixed(1)} ms  (${(r.json / r.copy).toFixed(1)}x the copy, ${(r.json / r.raw).toFixed(1)}x the byte array)`,
    );
} finally {
  await app.close();
}
