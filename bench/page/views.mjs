#!/usr/bin/env node
// Page-side view benchmarks in Chromium. Prints measured times; never pass/fail.
//   node bench/page/views.mjs
// 1. The script library with 1,000 scripts: the search filters on every keystroke; for each
//    keystroke the time from the input event to the next painted frame, and the longest frame.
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
      const { store, mount } = window.viewHarness;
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
      const nextFrame = () =>
        new Promise((ok) => requestAnimationFrame(() => setTimeout(ok)));
      // Settle first: fonts, the first layout of the list and the settings request of the view.
      await document.fonts.ready;
      await new Promise((ok) => setTimeout(ok, 1000));
      await nextFrame();

      const frames = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) frames.push(e.duration);
      }).observe({ type: "long-animation-frame", buffered: false });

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
        const start = performance.now();
        setValue.call(search, text);
        search.dispatchEvent(new Event("input", { bubbles: true }));
        await nextFrame();
        perKey.push(performance.now() - start);
      }
      await nextFrame();
      const cards = document.querySelectorAll(".scripts-card").length;
      perKey.sort((a, b) => a - b);
      return {
        keys: perKey.length,
        median: perKey[Math.floor(perKey.length / 2)],
        max: perKey[perKey.length - 1],
        longFrames: frames.length,
        longestFrame: frames.length ? Math.max(...frames) : 0,
        cards,
      };
    },
    { count: SCRIPT_COUNT, query: QUERY },
  );
}

const folder = await buildTestPage("views");
const site = await serveFolder(folder);
const browser = await launchBrowser();
try {
  const page = await (
    await browser.newContext({ viewport: { width: 1280, height: 800 } })
  ).newPage();
  await page.goto(site.url + "/views.html");
  const r = await scriptSearchBench(page);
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
} finally {
  await browser.close();
  await site.close();
  await rm(folder, { recursive: true, force: true });
}
