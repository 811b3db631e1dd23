#!/usr/bin/env node
// Page-side view benchmarks in Chromium. Prints measured times; never pass/fail.
//   node bench/page/views.mjs
// 1. The script library with 1,000 scripts: the search filters on every keystroke; for each
//    keystroke the time from the input event to the next painted frame, and the longest frame.
// 2. The running order with 200 items, each with a linked song: ticking items done and moving the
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
