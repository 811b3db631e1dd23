#!/usr/bin/env node
// Page-side view benchmarks in Chromium. Prints measured times; never pass/fail.
//   node bench/page/views.mjs
// 1. The script library with 1,000 scripts: the search filters on every keystroke; for each
//    keystroke the time from the input event to the next painted frame, and the longest frame.
// 2. The schedule with 2,000 bookings (ten years of a busy host): switching months and typing
//    a search into the opened history, each step's render and layout and the time to the next
//    frame, against the same steps on an empty schedule.
// 3. The command palette over 5,000 songs, 2,000 bookings and 1,000 scripts: a query typed
//    and erased, timed as in 2, against the same keystrokes over empty lists.
// 4. The running order with 200 items, each with a linked song: ticking items done and moving the
//    current card, each click timed to the next painted frame.
import { rm } from "node:fs/promises";
import {
  launchBrowser,
  serveFolder,
} from "../../tests/e2e-browser/support/browser.mjs";
import { buildTestPage } from "../../tests/e2e-browser/support/testPage.mjs";

const SCRIPT_COUNT = 1000;
const QUERY = "交换戒指的台词";

function fixed(ms) {
  return ms < 10 ? ms.toFixed(2) : ms.toFixed(1);
}

async function scriptSearchBench(page) {
  return page.evaluate(
    async ({ count, query }) => {
      const { store, mount, frames } = window.viewHarness;
      const words = [
        "开场白",
        "新人入场",
        "交换戒指",
        "敬茶改口",
        "证婚",
        "游戏互动",
        "敬酒",
        "送宾",
      ];
      const categories = words.map((name, i) => ({
        id: "c" + i,
        name,
        sort_order: i,
        version: 1,
      }));
      const scripts = Array.from({ length: count }, (_, i) => {
        const word = words[i % words.length];
        const content = `各位来宾，${word}环节开始。`.repeat(20) + `第${i}篇`;
        return {
          id: "s" + i,
          title: `${word}台词 ${i}`,
          content,
          category_id: "c" + (i % words.length),
          tags: [],
          is_favorite: i % 7 === 0 ? 1 : 0,
          word_count: content.length,
          version: 1,
          created_at: i,
          updated_at: i,
          deleted_at: null,
        };
      });
      store.setState({ scripts, categories });
      mount("scripts");
      await frames.settle();
      const longFrames = frames.watchLong();

      const search = document.querySelector(
        'input[placeholder="搜索标题 / 正文…"]',
      );
      const setValue = Object.getOwnPropertyDescriptor(
        HTMLInputElement.prototype,
        "value",
      ).set;
      const perKey = [];
      const texts = [...query].map((_, i) => query.slice(0, i + 1));
      for (const text of [...texts, ...texts.slice(0, -1).reverse(), ""]) {
        perKey.push(
          await frames.timed(() => {
            setValue.call(search, text);
            search.dispatchEvent(new Event("input", { bubbles: true }));
          }),
        );
      }
      await frames.next();
      const cards = document.querySelectorAll(".scripts-card").length;
      perKey.sort((a, b) => a - b);
      return {
        keys: perKey.length,
        median: perKey[Math.floor(perKey.length / 2)],
        max: perKey[perKey.length - 1],
        longFrames: longFrames.length,
        longestFrame: longFrames.length ? Math.max(...longFrames) : 0,
        cards,
      };
    },
    { count: SCRIPT_COUNT, query: QUERY },
  );
}

// In the page: `counts.events` bookings spread over the ten years around today (some archived),
// `counts.songs` songs and `counts.scripts` scripts; then mounts `view`.
function seedRecords({ counts, view }) {
  const stamps = { version: 1, created_at: 1, updated_at: 1, deleted_at: null };
  const statuses = ["pending", "confirmed", "done", "canceled"];
  const slots = ["lunch", "dinner", "fullday"];
  const pad = (n) => String(n).padStart(2, "0");
  const start = new Date();
  start.setFullYear(start.getFullYear() - 5);
  const events = Array.from({ length: counts.events ?? 0 }, (_, i) => {
    const day = new Date(
      start.getFullYear(),
      start.getMonth(),
      start.getDate() + ((i * 7) % 3650),
    );
    return {
      id: `ev${i}`,
      title: `婚礼 ${i}`,
      event_date: `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`,
      event_time: "11:58",
      status: statuses[i % 4],
      session_type: slots[i % 3],
      venue_name: `酒店 ${i % 40}`,
      venue_address: "",
      groom_name: `新郎${i}`,
      bride_name: `新娘${i}`,
      contact_phone: "",
      notes: "",
      custom_fields: {},
      client_id: null,
      linked_playlist_id: null,
      linked_rundown_id: null,
      linked_script_id: null,
      archived_at: i % 5 === 0 ? 1 : null,
      ...stamps,
    };
  });
  const songs = Array.from({ length: counts.songs ?? 0 }, (_, i) => ({
    id: `so${i}`,
    playlist_id: `pl${i % 20}`,
    title: `歌曲 ${i}`,
    artist: `歌手 ${i % 300}`,
    album: null,
    duration_ms: 200000,
    sort_order: i,
    source: "local",
    fade_in_ms: 0,
    fade_out_ms: 0,
    play_mode: "sequence",
    gain_db: 0,
    ...stamps,
  }));
  const scripts = Array.from({ length: counts.scripts ?? 0 }, (_, i) => ({
    id: `sc${i}`,
    title: `台词 ${i}`,
    content: `各位来宾，第${i}段台词。`.repeat(30),
    category_id: null,
    tags: [],
    is_favorite: 0,
    word_count: 300,
    ...stamps,
  }));
  window.viewHarness.store.setState({ events, songs, scripts });
  window.viewHarness.mount(view);
}

// In the page: runs the steps made by `script`, timing each one's render and layout and the
// time to the frame after it.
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

const searchSteps = String(({ selector, query }) => {
  const input = () => document.querySelector(selector);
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

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return {
    median: sorted[Math.floor(sorted.length / 2)],
    worst: sorted[sorted.length - 1],
  };
}

async function scheduleBench(browser, url, events) {
  const page = await (
    await browser.newContext({ viewport: { width: 1280, height: 800 } })
  ).newPage();
  await page.goto(url + "/views.html");
  await page.evaluate(seedRecords, { counts: { events }, view: "schedule" });
  await page.locator(".cal-grid").waitFor();
  const months = await timeSteps(page, monthSteps);
  await page.locator(".history-head").click();
  await page.locator(".history-search").waitFor();
  const search = await timeSteps(page, searchSteps, {
    selector: ".history-search",
    query: "新郎12",
  });
  await page.close();
  return { months, search };
}

async function paletteBench(browser, url, counts) {
  const page = await (
    await browser.newContext({ viewport: { width: 1280, height: 800 } })
  ).newPage();
  await page.goto(url + "/views.html");
  await page.evaluate(seedRecords, { counts, view: "palette" });
  await page.locator(".palette-input").waitFor();
  // Nothing matches before the last keystrokes, so every list is scanned to its end.
  const keys = await timeSteps(page, searchSteps, {
    selector: ".palette-input",
    query: "新娘1999",
  });
  await page.close();
  return keys;
}

function reportSteps(label, { times, work, longTasks }) {
  const frame = summary(times);
  const busy = summary(work);
  console.log(`  ${label} (${times.length} steps)`);
  console.log(
    `    render + layout, median / worst: ${fixed(busy.median)} / ${fixed(busy.worst)} ms`,
  );
  console.log(
    `    to next frame, median / worst:   ${fixed(frame.median)} / ${fixed(frame.worst)} ms`,
  );
  console.log(`    tasks over 50 ms:                ${longTasks.length}`);
}

function reportRatio(label, busy, idle) {
  const ratio = summary(busy.work).median / summary(idle.work).median;
  console.log(
    `  ${label}: ${ratio.toFixed(2)}x the render + layout over empty lists`,
  );
}

async function stageBench(page) {
  return page.evaluate(async (count) => {
    const { store, mount, frames } = window.viewHarness;
    const now = Date.now();
    const songs = Array.from({ length: count }, (_, i) => ({
      id: "song" + i,
      playlist_id: "p1",
      title: `曲目 ${i}`,
      artist: "乐队",
      album: null,
      duration_ms: 180000,
      sort_order: i,
      source: "local",
      fade_in_ms: 0,
      fade_out_ms: 0,
      play_mode: "sequence",
      gain_db: 0,
      version: 1,
      created_at: now,
      updated_at: now,
      deleted_at: null,
    }));
    const rundownItems = Array.from({ length: count }, (_, i) => ({
      id: "item" + i,
      rundown_id: "r1",
      title: `环节 ${i + 1}`,
      sort_order: i,
      duration_min: 5,
      owner: "司仪",
      memo: i % 3 ? "" : "确认话筒",
      linked_song_id: "song" + i,
      version: 1,
    }));
    const rundown = {
      id: "r1",
      name: "婚礼",
      event_id: null,
      is_template: 0,
      version: 1,
    };
    // The bench measures the view; starting a song is the engine's work, measured elsewhere.
    store.setState({
      songs,
      rundownItems,
      rundowns: [
        { ...rundown, created_at: now, updated_at: now, deleted_at: null },
      ],
      playSong: async () => {},
    });
    mount("stage");
    await frames.settle();
    const longFrames = frames.watchLong();
    const timed = (element) => frames.timed(() => element.click());
    const tick = [];
    const move = [];
    const idle = [];
    for (let i = 0; i < 20; i++) {
      idle.push(await timed(document.createElement("div")));
      const row = document.querySelector(`[data-drag-id="item${i * 10}"]`);
      move.push(await timed(row));
      tick.push(await timed(row.querySelector(".stage-done")));
    }
    await frames.next();
    const median = (v) =>
      [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    return {
      tickMedian: median(tick),
      tickMax: Math.max(...tick),
      moveMedian: median(move),
      moveMax: Math.max(...move),
      idleMedian: median(idle),
      longFrames: longFrames.length,
      longestFrame: longFrames.length ? Math.max(...longFrames) : 0,
      progress: document.querySelector(".stage-progress-text").textContent,
    };
  }, 200);
}

const folder = await buildTestPage("views");
const site = await serveFolder(folder);
const browser = await launchBrowser();
try {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 800 },
  });
  const open = async () => {
    const page = await context.newPage();
    await page.goto(site.url + "/views.html");
    return page;
  };
  const r = await scriptSearchBench(await open());
  console.log(
    `Script library, ${SCRIPT_COUNT} scripts, search typed and erased (${r.keys} keystrokes)`,
  );
  console.log(`  keystroke to painted frame, median: ${fixed(r.median)} ms`);
  console.log(`  keystroke to painted frame, worst:  ${fixed(r.max)} ms`);
  const longest = r.longFrames ? ` (longest ${fixed(r.longestFrame)} ms)` : "";
  console.log(
    `  frames over 50 ms:                  ${r.longFrames}${longest}`,
  );
  console.log(
    `  cards rendered at the end:          ${r.cards} of ${SCRIPT_COUNT}`,
  );

  const empty = await scheduleBench(browser, site.url, 0);
  const full = await scheduleBench(browser, site.url, 2000);
  console.log(
    "Schedule with 2,000 bookings over ten years (a frame is ~16.7 ms)",
  );
  reportSteps("month switches (‹ ×24, › ×24, 回到本月)", full.months);
  reportSteps('history search "新郎12", typed and erased', full.search);
  console.log("Against the same steps over empty lists, in the same run");
  reportRatio("month switches", full.months, empty.months);
  reportRatio("history search", full.search, empty.search);

  const paletteIdle = await paletteBench(browser, site.url, {});
  const paletteFull = await paletteBench(browser, site.url, {
    songs: 5000,
    events: 2000,
    scripts: 1000,
  });
  console.log(
    "Command palette over 5,000 songs, 2,000 bookings and 1,000 scripts",
  );
  reportSteps('query "新娘1999", typed and erased', paletteFull);
  reportRatio("palette keystrokes", paletteFull, paletteIdle);

  const s = await stageBench(await open());
  console.log(
    "Running order, 200 items with linked songs (20 items made current, then ticked done)",
  );
  console.log(
    `  make current, median / worst:  ${fixed(s.moveMedian)} / ${fixed(s.moveMax)} ms`,
  );
  console.log(
    `  tick done, median / worst:     ${fixed(s.tickMedian)} / ${fixed(s.tickMax)} ms`,
  );
  const stageLongest = s.longFrames
    ? ` (longest ${fixed(s.longestFrame)} ms)`
    : "";
  console.log(
    `  frames over 50 ms:             ${s.longFrames}${stageLongest}`,
  );
  console.log(`  a click with no work, median:  ${fixed(s.idleMedian)} ms`);
  console.log(
    `  ratio make current / no work:  ${(s.moveMedian / s.idleMedian).toFixed(2)}x`,
  );
  console.log(`  progress at the end:           ${s.progress}`);
} finally {
  await browser.close();
  await site.close();
  await rm(folder, { recursive: true, force: true });
}
