#!/usr/bin/env node
// The music view over a generated playlist of 5,000 songs in Chromium. Prints, for opening it
// (list and cards), scrolling, filtering per keystroke and reordering by a drag, the longest
// frame seen (time between painted frames) and the frames over 50 ms; never pass/fail.
//   node bench/page/music-view.mjs
import { rm } from "node:fs/promises";
import {
  launchBrowser,
  serveFolder,
} from "../../tests/e2e-browser/support/browser.mjs";
import { buildTestPage } from "../../tests/e2e-browser/support/testPage.mjs";

const SONGS = 5000;
const QUERY = "歌曲 12";

// Runs in the page: the library, the view, and each measured step.
async function musicBench({ count, query, cardMode }) {
  const { store, mount, localdb } = window.viewHarness;
  const now = Date.now();
  const names = ["婚礼进行曲", "今天你要嫁给我", "Canon", "A Thousand Years"];
  const songs = Array.from({ length: count }, (_, i) => ({
    id: `song-${i}`,
    playlist_id: "bench",
    title: `歌曲 ${i + 1} · ${names[i % names.length]}`,
    artist: i % 3 ? "乐队" : null,
    album: null,
    duration_ms: 180000 + i,
    sort_order: i,
    source: "local",
    fade_in_ms: i % 5 ? 0 : 1500,
    fade_out_ms: 0,
    play_mode: "sequence",
    gain_db: 0,
    version: 1,
    created_at: now,
    updated_at: now,
    deleted_at: null,
  }));
  await localdb.playlists.put({
    id: "bench",
    name: "基准歌单",
    sort_order: 0,
    loop_mode: "sequence",
    p1_mode: cardMode ? 1 : 0,
    locked: 0,
    version: 1,
    created_at: now,
    updated_at: now,
    deleted_at: null,
  });
  await localdb.songs.bulkPut(songs);
  await store.getState().reload();
  store.getState().setActivePlaylist("bench");
  await document.fonts.ready;

  const nextFrame = () => new Promise((ok) => requestAnimationFrame(ok));
  const long = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) long.push(e.duration);
  }).observe({ type: "long-animation-frame", buffered: false });

  async function measure(frames, step) {
    long.length = 0;
    let last = await nextFrame();
    let worst = 0;
    for (let frame = 0; frame < frames; frame++) {
      step(frame);
      const at = await nextFrame();
      worst = Math.max(worst, at - last);
      last = at;
    }
    await new Promise((ok) => setTimeout(ok, 200));
    return { worst, over50: long.length };
  }

  const results = {};
  results.open = await measure(10, (frame) => {
    if (frame === 0) mount("music");
  });
  const scroller = () => document.querySelector(".song-scroller");
  results.scroll = await measure(120, () => {
    scroller().scrollTop += 400;
  });
  const search = document.querySelector('input[placeholder="搜索歌名 / 歌手"]');
  const setValue = Object.getOwnPropertyDescriptor(
    HTMLInputElement.prototype,
    "value",
  ).set;
  const texts = [...query].map((_, i) => query.slice(0, i + 1)).concat([""]);
  results.filter = await measure(texts.length + 2, (frame) => {
    if (frame >= texts.length) return;
    setValue.call(search, texts[frame]);
    search.dispatchEvent(new Event("input", { bubbles: true }));
  });

  scroller().scrollTop = 0;
  await nextFrame();
  await nextFrame();
  const item = cardMode ? ".song-card" : ".song-row";
  const items = [...document.querySelectorAll(item)];
  const grip = items[0].querySelector(".song-grip").getBoundingClientRect();
  const target = items[Math.min(5, items.length - 1)].getBoundingClientRect();
  const firstTitle = () =>
    document.querySelector(`${item} .song-title`)?.textContent;
  const before = firstTitle();
  const fire = (on, type, x, y) =>
    on.dispatchEvent(
      new PointerEvent(type, {
        bubbles: true,
        cancelable: true,
        clientX: x,
        clientY: y,
      }),
    );
  results.reorder = await measure(40, (frame) => {
    const gripElement = document.querySelector(`${item} .song-grip`);
    if (frame === 0) fire(gripElement, "pointerdown", grip.x + 4, grip.y + 4);
    if (frame === 1) fire(window, "pointermove", grip.x + 4, grip.y + 16);
    if (frame === 2) fire(window, "pointermove", target.x + 60, target.y + 30);
    if (frame === 3) fire(window, "pointerup", target.x + 60, target.y + 30);
  });
  results.reordered = firstTitle() !== before;
  results.rendered = document.querySelectorAll(item).length;
  return results;
}

const folder = await buildTestPage("views");
const site = await serveFolder(folder);
const browser = await launchBrowser();
try {
  for (const cardMode of [false, true]) {
    const page = await (
      await browser.newContext({ viewport: { width: 1024, height: 640 } })
    ).newPage();
    await page.goto(site.url + "/views.html");
    await page.waitForFunction(() => window.viewHarness !== undefined);
    const r = await page.evaluate(musicBench, {
      count: SONGS,
      query: QUERY,
      cardMode,
    });
    console.log(
      `Music view, ${SONGS} songs, ${cardMode ? "cards" : "list"}, Chromium at 1024 x 640` +
        ` (${r.rendered} items rendered${r.reordered ? "" : ", THE DRAG MOVED NOTHING"})`,
    );
    for (const step of ["open", "scroll", "filter", "reorder"]) {
      const { worst, over50 } = r[step];
      console.log(
        `  ${step.padEnd(8)} longest frame ${worst.toFixed(1).padStart(6)} ms, frames over 50 ms: ${over50}`,
      );
    }
    await page.context().close();
  }
} finally {
  await browser.close();
  await site.close();
  await rm(folder, { recursive: true, force: true });
}
