#!/usr/bin/env node
// The views a host uses most, in the desktop program (WebKitGTK) and, in the same run, in
// Chromium as the anchor: both sign in to one local lumaro-cloud, pull 5,000 songs, 2,000
// bookings, 1,000 scripts and a running order of 200 items pushed by another device, and run
// the steps of viewSteps.mjs. Rounds alternate the two. Prints figures; never pass/fail.
// Binds 127.0.0.1:8787, so:
//   flock /tmp/lumaro-8787.lock xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     node bench/page/views-desktop.mjs
// VIEWS_BENCH_ROUNDS (default 2) sets the rounds; WEBKIT_DISABLE_COMPOSITING_MODE and other
// variables of this shell reach the program.
import { mkdtempSync, rmSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import {
  launchBrowser,
  serveFolder,
} from "../../tests/e2e-browser/support/browser.mjs";
import { startCloud } from "../../tests/e2e-browser/support/cloud.mjs";
import { signInOtherDevice } from "../../tests/e2e-browser/support/otherDevice.mjs";
import { signInThroughPage } from "../../tests/e2e-browser/support/signIn.mjs";
import {
  CLOUD_PORT,
  PAGE_ORIGIN,
} from "../../tests/e2e-desktop/support/cloud.mjs";
import { signIn } from "../../tests/e2e-desktop/support/signIn.mjs";
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";
import {
  BIG_PLAYLIST,
  COUNTS,
  EMPTY_PLAYLIST,
  pushViewRecords,
} from "./viewRecords.mjs";
import { measureViews, ROWS } from "./viewSteps.mjs";

const ROUNDS = Number(process.env.VIEWS_BENCH_ROUNDS ?? 2);
// The page Chromium gets: the built one, or BENCH_WEB_DIST (an earlier build, beside an earlier
// LUMARO_BUILD_DIR, for a figure before a change).
const DIST = process.env.BENCH_WEB_DIST ?? webDist;
const PHONE = "13800007777";
const OPTIONS = {
  bigPlaylist: BIG_PLAYLIST,
  emptyPlaylist: EMPTY_PLAYLIST,
  opensPerView: 5,
};
const WIDTH = 1280;
const HEIGHT = 800;

// The workbench once the first synchronisation has written every pulled record.
const PULLED = `
  const count = [...document.querySelectorAll(".side-playlists .side-item")]
    .find((e) => e.textContent.includes(${JSON.stringify(BIG_PLAYLIST)}))
    ?.querySelector(".side-item-count")?.textContent;
  return count === "${COUNTS.songs}" &&
    Boolean(document.querySelector(".sync-badge")?.textContent.startsWith("上次同步"));`;

async function inChromium(browser, site, cloud) {
  const context = await browser.newContext({
    viewport: { width: WIDTH, height: HEIGHT },
  });
  try {
    const page = await context.newPage();
    await signInThroughPage(page, site.url, cloud, PHONE);
    await page.waitForFunction(new Function(PULLED), null, { timeout: 120000 });
    return await page.evaluate(measureViews, OPTIONS);
  } finally {
    await context.close();
  }
}

async function inProgram(cloud, shaderCache) {
  const app = await launch({
    env: {
      MESA_SHADER_CACHE_DISABLE: "false",
      MESA_SHADER_CACHE_DIR: shaderCache,
    },
  });
  try {
    const s = app.session;
    await s
      .cmd("POST", "/window/rect", { width: WIDTH, height: HEIGHT })
      .catch(() => undefined);
    await signIn(s, cloud, PHONE);
    await s.waitFor(PULLED, { timeoutMs: 120000 });
    await s.setScriptTimeout(600000);
    const r = await s.executeAsync(
      `(${measureViews})(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
      [OPTIONS],
      600000,
    );
    if (r.error) throw new Error(r.error);
    return r;
  } finally {
    await app.close();
  }
}

const fixed = (ms) => (ms < 10 ? ms.toFixed(1) : ms.toFixed(0));
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

function cell(runs, row) {
  const times = runs.flatMap((r) => r[row].times);
  const long = runs.flatMap((r) => r[row].longFrames);
  const worstLong = long.length ? ` (≤${fixed(Math.max(...long))})` : "";
  return {
    median: median(times),
    text: `${fixed(median(times)).padStart(5)} / ${fixed(Math.max(...times)).padStart(5)}  ${String(long.length).padStart(3)}${worstLong}`,
  };
}

function report(program, chromium) {
  console.log(
    `Views in the desktop program against Chromium, ${ROUNDS} round(s), ${WIDTH} x ${HEIGHT}` +
      (process.env.WEBKIT_DISABLE_COMPOSITING_MODE
        ? ", WEBKIT_DISABLE_COMPOSITING_MODE set"
        : "") +
      ", program with Mesa's shader cache kept across rounds",
  );
  console.log(
    "  step, ms: median / worst  frames over 50 ms (longest), all rounds | same in Chromium | ratio of medians",
  );
  for (const [row, label] of ROWS) {
    const p = cell(program, row);
    const c = cell(chromium, row);
    console.log(
      `  ${label.padEnd(44)} ${p.text.padEnd(26)} | ${c.text.padEnd(26)} | ${(p.median / c.median).toFixed(2)}x`,
    );
  }
  console.log(
    `  page size: program ${program[0].size} | Chromium ${chromium[0].size}`,
  );
  const shown = (runs) => runs.map((r) => fixed(r.sortShown)).join(", ");
  console.log(
    `  sort click → sorted list shown, ms: program ${shown(program)} | Chromium ${shown(chromium)}`,
  );
}

const load = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");
console.log(`load average at start: ${load()}`);
const site = await serveFolder(DIST);
const cloud = await startCloud({
  origins: [PAGE_ORIGIN, site.url],
  port: CLOUD_PORT,
});
const browser = await launchBrowser();
const shaderCache = mkdtempSync(join(tmpdir(), "lumaro-bench-shaders-"));
try {
  await pushViewRecords(await signInOtherDevice(cloud, PHONE));
  const program = [];
  const chromium = [];
  for (let round = 0; round < ROUNDS; round++) {
    program.push(await inProgram(cloud, shaderCache));
    chromium.push(await inChromium(browser, site, cloud));
  }
  report(program, chromium);
} finally {
  await browser.close();
  await cloud.stop();
  await site.close();
  rmSync(shaderCache, { recursive: true, force: true });
  console.log(`load average at end: ${load()}`);
}
