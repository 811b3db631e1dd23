#!/usr/bin/env node
// A generated playlist package (1 GiB with PACKAGE_BENCH_SONGS=16): how fast the page packs it (CRC and archive Blob from
// the songs' own Blobs) and its peak script heap against the package size, in Chromium; then
// write_file_at of the same number of bytes through the real program's bridge. Prints
// figures and ratios of one run, never pass/fail. Run under a display:
//   xvfb-run -a node bench/page/package.mjs
import { rmSync } from "node:fs";
import { launchBrowser, serveFolder } from "../../tests/e2e-browser/support/browser.mjs";
import { buildTestPage } from "../../tests/e2e-browser/support/testPage.mjs";
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";

// 16 songs make the 1 GiB playlist; headless Chromium here fails to read back Blobs past
// about 256 MiB in all (NotReadableError from its blob store), so 4 is the default that runs.
const SONGS = Number(process.env.PACKAGE_BENCH_SONGS ?? 4);
const SONG_BYTES = Number(process.env.PACKAGE_BENCH_SONG_BYTES ?? 64 * 1024 * 1024);
const TOTAL = SONGS * SONG_BYTES;
const MB = 1024 * 1024;

async function packInChromium() {
  const outDir = await buildTestPage("export");
  const server = await serveFolder(outDir);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/export.html`);
    await page.waitForFunction(() => window.exportHarness !== undefined);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    const heap = async () => (await cdp.send("Runtime.getHeapUsage")).usedSize;
    // Songs as Blobs the way the database hands them over: made chunk by chunk, so the
    // generator itself holds no song whole.
    await page.evaluate(
      ([songs, size]) => {
        const chunk = new Uint8Array(4 * 1024 * 1024);
        window.songs = Array.from({ length: songs }, (_, s) => {
          const parts = [];
          for (let at = 0; at < size; at += chunk.length) {
            chunk.fill((s * 7 + at / chunk.length) & 0xff);
            parts.push(new Blob([chunk.slice(0, Math.min(chunk.length, size - at))]));
          }
          return new Blob(parts, { type: "audio/mpeg" });
        });
      },
      [SONGS, SONG_BYTES],
    );
    await page.evaluate(() => globalThis.gc?.());
    const before = await heap();
    let peak = before;
    const sampler = setInterval(async () => {
      peak = Math.max(peak, await heap().catch(() => 0));
    }, 50);
    const result = await page.evaluate(async () => {
      const entries = window.songs.map((blob, i) => ({ name: `${i + 1}-song.mp3`, data: blob }));
      const start = performance.now();
      const archive = await window.exportHarness.buildZip(entries);
      return { ms: performance.now() - start, size: archive.size };
    });
    clearInterval(sampler);
    peak = Math.max(peak, await heap());
    return { ...result, heapGrowth: peak - before };
  } finally {
    await browser.close();
    await server.close();
    rmSync(outDir, { recursive: true, force: true });
  }
}

// write_file_at reads its whole byte array before it looks at the target, and a target in no
// approved folder is refused at once, so the figure is the bridge carrying the package's bytes.
async function writeInProgram() {
  const app = await launch();
  try {
    const r = await app.session.executeAsync(
      `const [size] = arguments;
       const bytes = new Uint8Array(size);
       for (let i = 0; i < size; i += 65536) bytes[i] = i & 0xff;
       const start = performance.now();
       window.__LUMARO__.core
         .invoke("write_file_at", { path: "/nonexistent-bench-folder/p.zip", data: bytes })
         .then(() => null, (e) => e)
         .then((error) => done({ ms: performance.now() - start, error: String(error) }));`,
      [TOTAL],
      600000,
    );
    return r;
  } finally {
    await app.close();
  }
}

const packed = await packInChromium();
const packMbs = TOTAL / MB / (packed.ms / 1000);
console.log(`package of ${SONGS} songs, ${(TOTAL / MB).toFixed(0)} MiB: ${packed.ms.toFixed(0)} ms, ${packMbs.toFixed(0)} MB/s`);
console.log(
  `script heap growth while packing: ${(packed.heapGrowth / MB).toFixed(1)} MiB = ${((packed.heapGrowth / packed.size) * 100).toFixed(2)} % of the ${(packed.size / MB).toFixed(0)} MiB package`,
);
const written = await writeInProgram();
const writeMbs = TOTAL / MB / (written.ms / 1000);
console.log(`write_file_at carrying the same bytes: ${written.ms.toFixed(0)} ms, ${writeMbs.toFixed(0)} MB/s (reply: ${written.error})`);
console.log(`packing speed / write speed: ${(packMbs / writeMbs).toFixed(2)}`);
