#!/usr/bin/env node
// Workbench views over large record lists in Chromium. Prints frame times; never pass/fail.
//   node bench/page/views.mjs
// 1. The schedule with 2,000 bookings (ten years of a busy host): switching months and typing
//    a search into the opened history, each step timed from the input to the next frame.
import {
  launchBrowser,
  serveFolder,
} from "../../tests/e2e-browser/support/browser.mjs";
import { buildTestPage } from "../../tests/e2e-browser/support/testPage.mjs";
import { rm } from "node:fs/promises";

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return {
    median: sorted[Math.floor(sorted.length / 2)],
    worst: sorted[sorted.length - 1],
  };
}

// Runs in the page: times `steps` actions, each from its start to the frame after it.
async function timeSteps(page, script, arg) {
  return page.evaluate(
    async ({ script, arg }) => {
      const longTasks = [];
      const observer = new PerformanceObserver((list) =>
        longTasks.push(...list.getEntries().map((e) => e.duration)),
      );
      observer.observe({ entryTypes: ["longtask"] });
      const nextFrame = () =>
        new Promise((resolve) =>
          requestAnimationFrame(() => setTimeout(resolve, 0)),
        );
      const steps = new Function("arg", `return (${script})(arg)`)(arg);
      const times = [];
      const work = [];
      for (const step of steps) {
        const start = performance.now();
        step();
        // React renders in a microtask after the event; layout is forced so it counts here.
        await Promise.resolve();
        void document.body.offsetHeight;
        work.push(performance.now() - start);
        await nextFrame();
        times.push(performance.now() - start);
      }
      await nextFrame();
      observer.disconnect();
      return { times, work, longTasks };
    },
    { script, arg },
  );
}

const monthSteps = String(() => {
  const button = (text) =>
    [...document.querySelectorAll(".schedule-header button")].find(
      (b) => b.textContent.trim() === text,
    );
  const steps = [];
  for (let i = 0; i < 24; i++) steps.push(() => button("‹").click());
  for (let i = 0; i < 24; i++) steps.push(() => button("›").click());
  steps.push(() => button("回到本月").click());
  return steps;
});

const searchSteps = String((query) => {
  const input = () => document.querySelector(".history-search");
  const setter = Object.getOwnPropertyDescriptor(
    HTMLInputElement.prototype,
    "value",
  ).set;
  const type = (value) => {
    setter.call(input(), value);
    input().dispatchEvent(new Event("input", { bubbles: true }));
  };
  const steps = [];
  for (let i = 1; i <= query.length; i++)
    steps.push(() => type(query.slice(0, i)));
  for (let i = query.length - 1; i >= 0; i--)
    steps.push(() => type(query.slice(0, i)));
  return steps;
});

function report(label, { times, work, longTasks }) {
  const frame = summary(times);
  const busy = summary(work);
  console.log(`  ${label} (${times.length} steps)`);
  console.log(
    `    render + layout:  median ${busy.median.toFixed(1)} ms, worst ${busy.worst.toFixed(1)} ms`,
  );
  console.log(
    `    to next frame:    median ${frame.median.toFixed(1)} ms, worst ${frame.worst.toFixed(1)} ms`,
  );
  console.log(`    tasks over 50 ms: ${longTasks.length}`);
}

async function scheduleRun(browser, url, events) {
  const page = await browser.newPage({
    viewport: { width: 1280, height: 800 },
  });
  await page.goto(`${url}/views.html`);
  await page.waitForFunction(() => window.viewsHarness !== undefined);
  await page.evaluate(
    (n) => window.viewsHarness.mount("schedule", { events: n }),
    events,
  );
  await page.locator(".cal-grid").waitFor();
  const months = await timeSteps(page, monthSteps);
  await page.locator(".history-head").click();
  await page.locator(".history-search").waitFor();
  const search = await timeSteps(page, searchSteps, "新郎12");
  await page.close();
  return { months, search };
}

function ratio(label, busy, idle) {
  const a = summary(busy.work).median;
  const b = summary(idle.work).median;
  console.log(
    `  ${label}: ${(a / b).toFixed(2)}x the empty schedule's render + layout`,
  );
}

const outDir = await buildTestPage("views");
const server = await serveFolder(outDir);
const browser = await launchBrowser();
try {
  const empty = await scheduleRun(browser, server.url, 0);
  const full = await scheduleRun(browser, server.url, 2000);
  console.log(
    "Schedule with 2,000 bookings over ten years (a frame is ~16.7 ms)",
  );
  report("month switches (‹ ×24, › ×24, 本月)", full.months);
  report('history search "新郎12", typed and erased', full.search);
  console.log("Against the same steps on an empty schedule, in the same run");
  ratio("month switches", full.months, empty.months);
  ratio("history search", full.search, empty.search);
} finally {
  await browser.close();
  await server.close();
  await rm(outDir, { recursive: true, force: true });
}
