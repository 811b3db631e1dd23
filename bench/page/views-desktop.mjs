#!/usr/bin/env node
// The views a host uses most, in the desktop program (WebKitGTK) and, in the same run, in
// Chromium as the anchor: each run signs in to one local lumaro-cloud with an account of its own
// and pulls 5,000 songs, 2,000 bookings, 1,000 scripts and a running order of 200 items that
// another device pushed, then runs the steps of viewSteps.mjs. BENCH_BEFORE_BINARY adds an
// earlier build of the program to the same run. Prints figures; never pass/fail.
// Binds 127.0.0.1:8787, so:
//   flock /tmp/lumaro-8787.lock xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
//     node bench/page/views-desktop.mjs
// VIEWS_BENCH_ROUNDS (default 1) sets the rounds; VIEWS_BENCH_GROUPS (comma-separated, default
// all) the groups of viewSteps.mjs; VIEWS_BENCH_CSS a stylesheet file added to the page in both
// columns before the steps, to find what a look costs to draw (e.g. `* { box-shadow: none
// !important }`); VIEWS_BENCH_VARIANTS (comma-separated stylesheet files) adds a program column
// per file with that stylesheet added, to weigh looks against each other in one run.
// WEBKIT_DISABLE_COMPOSITING_MODE and other variables of this shell reach the program. In the
// program an X DAMAGE client (build/bench/damage/damage_watch) records what
// reaches the screen: per step the time to its last pixel, the pixels drawn, and redraws
// 500 ms after it; VIEWS_BENCH_SETTLE_MS (default 800) is the pause after each step for that.
// VIEWS_BENCH_RECTS names a row (e.g. makeCurrent) whose every rectangle drawn is printed, with
// its time from the step's start, to see what a step redraws.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { loadAverage } from "../loadAverage.mjs";
import { basename, join } from "node:path";
import {
  launchBrowser,
  serveFolder,
  webDist,
} from "../../tests/e2e-browser/support/browser.mjs";
import { startCloud } from "../../tests/e2e-browser/support/cloud.mjs";
import { signInOtherDevice } from "../../tests/e2e-browser/support/otherDevice.mjs";
import { signInThroughPage } from "../../tests/e2e-browser/support/signIn.mjs";
import {
  CLOUD_PORT,
  PAGE_ORIGIN,
} from "../../tests/e2e-desktop/support/cloud.mjs";
import { signIn } from "../../tests/e2e-desktop/support/signIn.mjs";
import {
  keptShaderCache,
  launch,
} from "../../tests/e2e-desktop/support/webdriver.mjs";
import {
  BIG_PLAYLIST,
  COUNTS,
  EMPTY_PLAYLIST,
  pushViewRecords,
} from "./viewRecords.mjs";
import { GROUPS, measureViews, ROWS } from "./viewSteps.mjs";
import { stepDamage, watchDamage } from "./screenDamage.mjs";

const ROUNDS = Number(process.env.VIEWS_BENCH_ROUNDS ?? 1);
const GROUPS_RUN = process.env.VIEWS_BENCH_GROUPS
  ? process.env.VIEWS_BENCH_GROUPS.split(",").map((g) => g.trim())
  : GROUPS;
for (const g of GROUPS_RUN)
  if (!GROUPS.includes(g))
    throw new Error(`unknown group "${g}"; groups: ${GROUPS.join(", ")}`);
const EXTRA_CSS = process.env.VIEWS_BENCH_CSS
  ? readFileSync(process.env.VIEWS_BENCH_CSS, "utf8")
  : "";
// Stylesheets each added to the program's page in a column of its own.
const VARIANTS = process.env.VIEWS_BENCH_VARIANTS
  ? process.env.VIEWS_BENCH_VARIANTS.split(",").map((f) => f.trim())
  : [];
// The page Chromium gets: the built one, or BENCH_WEB_DIST (an earlier build).
const DIST = process.env.BENCH_WEB_DIST ?? webDist;
const OPTIONS = {
  bigPlaylist: BIG_PLAYLIST,
  emptyPlaylist: EMPTY_PLAYLIST,
  opensPerView: 5,
  settleMs: Number(process.env.VIEWS_BENCH_SETTLE_MS ?? 800),
};
const WIDTH = 1280;
const HEIGHT = 800;
// One call per group stays under the driver's reply limit.
const GROUP_TIMEOUT_MS = 290000;

// The workbench once the first synchronisation has written every pulled record.
const PULLED = `
  const count = [...document.querySelectorAll(".side-playlists .side-item")]
    .find((e) => e.textContent.includes(${JSON.stringify(BIG_PLAYLIST)}))
    ?.querySelector(".side-item-count")?.textContent;
  return count === "${COUNTS.songs}" &&
    Boolean(document.querySelector(".sync-badge")?.textContent.startsWith("上次同步"));`;

// Runs in the page: the extra stylesheet goes last, so that it wins over the page's own.
function addStyle(css) {
  const style = document.createElement("style");
  style.textContent = css;
  document.head.append(style);
}

async function inChromium(browser, site, cloud, phone) {
  const context = await browser.newContext({
    viewport: { width: WIDTH, height: HEIGHT },
  });
  try {
    const page = await context.newPage();
    await signInThroughPage(page, site.url, cloud, phone);
    await page.waitForFunction(new Function(PULLED), null, { timeout: 120000 });
    const r = {};
    if (EXTRA_CSS) await page.evaluate(addStyle, EXTRA_CSS);
    for (const group of GROUPS_RUN)
      Object.assign(
        r,
        await page.evaluate(measureViews, { ...OPTIONS, group }),
      );
    return r;
  } finally {
    await context.close();
  }
}

async function inProgram(cloud, shaderCache, phone, binary, variant) {
  const app = await launch({ binary, env: keptShaderCache(shaderCache) });
  try {
    const s = app.session;
    await s
      .cmd("POST", "/window/rect", { width: WIDTH, height: HEIGHT })
      .catch(() => undefined);
    await signIn(s, cloud, phone);
    await s.waitFor(PULLED, { timeoutMs: 120000 });
    await s.setScriptTimeout(GROUP_TIMEOUT_MS);
    const r = {};
    for (const css of [EXTRA_CSS, variant].filter(Boolean))
      await s.execute(`(${addStyle})(arguments[0]);`, [css]);
    const damage = await watchDamage();
    try {
      for (const group of GROUPS_RUN) {
        const figures = await s.executeAsync(
          `(${measureViews})(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
          [{ ...OPTIONS, group }],
          GROUP_TIMEOUT_MS,
        );
        if (figures.error)
          throw new Error(`${binary ?? "program"}, ${group}: ${figures.error}`);
        Object.assign(r, figures);
      }
    } finally {
      const rects = await damage.stop();
      for (const figures of Object.values(r))
        if (figures?.starts) figures.screen = stepDamage(rects, figures);
      if (r[SHOW_RECTS]) printRects(rects, r[SHOW_RECTS]);
    }
    return r;
  } finally {
    await app.close();
  }
}

const SHOW_RECTS = process.env.VIEWS_BENCH_RECTS;

function printRects(rects, { starts, settled }) {
  starts.forEach((start, i) => {
    console.log(`${SHOW_RECTS} step ${i + 1}:`);
    for (const r of rects.filter((r) => r.at >= start && r.at < settled[i]))
      console.log(
        `  +${(r.at - start).toFixed(1)} ms  ${r.x},${r.y} ${r.width} x ${r.height}`,
      );
  });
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

const kilopixels = (px) => `${(px / 1000).toFixed(0)} kpx`;

// What reached the program's screen per step, beside Chromium's step time of the same run.
function reportScreen(columns) {
  const programs = columns.filter((c) => c.label !== "Chromium");
  const chromium = columns.at(-1);
  console.log(
    `  on screen, program's last pixel ms: median / worst, ratio to Chromium's step median; ` +
      `pixels drawn per step: median / worst; steps with a redraw 500 ms after; for ` +
      programs.map((c) => c.label).join(" | "),
  );
  for (const [row, label] of ROWS.filter(([r]) => r in columns[0].runs[0])) {
    const anchor = median(chromium.runs.flatMap((r) => r[row].times));
    const cells = programs.map((c) => {
      const screen = c.runs.flatMap((r) => r[row].screen);
      const drawn = screen.filter((s) => s.lastPixel !== null);
      if (!drawn.length)
        return `nothing drawn in ${screen.length} steps`.padEnd(52);
      const last = drawn.map((s) => s.lastPixel);
      const areas = drawn.map((s) => s.area);
      const late = screen.filter((s) => s.late).length;
      return (
        `${fixed(median(last)).padStart(5)} / ${fixed(Math.max(...last)).padStart(5)} ` +
        `${(median(last) / anchor).toFixed(2)}x  ` +
        `${kilopixels(median(areas)).padStart(8)} / ${kilopixels(Math.max(...areas)).padStart(8)}  ` +
        `${late}/${screen.length} late`
      ).padEnd(52);
    });
    console.log(`  ${label.padEnd(44)} ${cells.join(" | ")}`);
  }
  console.log(
    `  where the program drew: the box around the rectangles of its step of median area, ` +
      `x,y width x height, for ` +
      programs.map((c) => c.label).join(" | "),
  );
  for (const [row, label] of ROWS.filter(([r]) => r in columns[0].runs[0])) {
    const cells = programs.map((c) => {
      const drawn = c.runs
        .flatMap((r) => r[row].screen)
        .filter((s) => s.box)
        .sort((a, b) => a.area - b.area);
      const box = drawn[Math.floor(drawn.length / 2)]?.box;
      return (
        box ? `${box.x},${box.y} ${box.width} x ${box.height}` : "nothing"
      ).padEnd(24);
    });
    console.log(`  ${label.padEnd(44)} ${cells.join(" | ")}`);
  }
  for (const c of programs)
    for (const [row, label] of ROWS.filter(([r]) => c.runs[0][r]?.box)) {
      const box = c.runs[0][row].box;
      const areas = c.runs.flatMap((r) => r[row].screen.map((s) => s.area));
      console.log(
        `  ${c.label}, ${label}: drew ${kilopixels(median(areas))} (median) against the ` +
          `box's ${kilopixels(box)}: ${(median(areas) / box).toFixed(1)}x`,
      );
    }
}

function report(columns) {
  console.log(
    `Views in the desktop program against Chromium, ${ROUNDS} round(s), ${WIDTH} x ${HEIGHT}` +
      (process.env.WEBKIT_DISABLE_COMPOSITING_MODE
        ? ", WEBKIT_DISABLE_COMPOSITING_MODE set"
        : "") +
      ", program with Mesa's shader cache kept across its runs" +
      (EXTRA_CSS ? `, page with ${process.env.VIEWS_BENCH_CSS} added` : ""),
  );
  console.log(
    `  step, ms: median / worst  frames over 50 ms (longest), for ${columns.map((c) => c.label).join(" | ")} | ratio of medians to Chromium`,
  );
  for (const [row, label] of ROWS.filter(([r]) => r in columns[0].runs[0])) {
    const cells = columns.map((c) => cell(c.runs, row));
    const anchor = cells.at(-1).median;
    const ratios = cells
      .slice(0, -1)
      .map((c) => `${(c.median / anchor).toFixed(2)}x`);
    console.log(
      `  ${label.padEnd(44)} ${cells.map((c) => c.text.padEnd(26)).join(" | ")} | ${ratios.join(" ")}`,
    );
  }
  reportScreen(columns);
  for (const c of columns.filter((c) => "sortShown" in c.runs[0])) {
    const sorted = c.runs.map((r) => fixed(r.sortShown)).join(", ");
    console.log(
      `  ${c.label}: page ${c.runs[0].size}, sort click → sorted list shown ${sorted} ms`,
    );
  }
}

console.log(`load average at start: ${loadAverage()}`);
const site = await serveFolder(DIST);
const cloud = await startCloud({
  origins: [PAGE_ORIGIN, site.url],
  port: CLOUD_PORT,
});
const browser = await launchBrowser();
const shaderCache = mkdtempSync(join(tmpdir(), "lumaro-bench-shaders-"));
// Every run has an account of its own: a sort in one would otherwise reach the next by sync.
let nextPhone = 13800007000;
const columns = [
  ...(process.env.BENCH_BEFORE_BINARY
    ? [
        {
          label: "program before",
          binary: process.env.BENCH_BEFORE_BINARY,
          runs: [],
        },
      ]
    : []),
  { label: "program", binary: undefined, runs: [] },
  ...VARIANTS.map((file) => ({
    label: `program + ${basename(file)}`,
    variant: readFileSync(file, "utf8"),
    runs: [],
  })),
  { label: "Chromium", runs: [] },
];
try {
  const plan = [];
  for (let round = 0; round < ROUNDS; round++)
    for (const column of columns)
      plan.push({ column, phone: String(nextPhone++) });
  for (const { phone } of plan)
    await pushViewRecords(await signInOtherDevice(cloud, phone));
  for (const { column, phone } of plan) {
    column.runs.push(
      column.label === "Chromium"
        ? await inChromium(browser, site, cloud, phone)
        : await inProgram(
            cloud,
            shaderCache,
            phone,
            column.binary,
            column.variant,
          ),
    );
  }
  report(columns);
} finally {
  await browser.close();
  await cloud.stop();
  await site.close();
  rmSync(shaderCache, { recursive: true, force: true });
  console.log(`load average at end: ${loadAverage()}`);
}
