#!/usr/bin/env node
// The music view over a generated playlist of 5,000 songs in Chromium: the longest frame while
// the playlist opens (list and cards), scrolls, filters per keystroke and reorders by a drag.
// Prints figures; never pass/fail. bench/page/music-view-desktop.mjs measures the same in the
// desktop program.
//   node bench/page/music-view.mjs
import { rm } from "node:fs/promises";
import {
  launchBrowser,
  serveFolder,
} from "../../tests/e2e-browser/support/browser.mjs";
import { buildTestPage } from "../../tests/e2e-browser/support/testPage.mjs";
import {
  benchLibrary,
  measureMusicView,
  printFigures,
} from "./musicViewSteps.mjs";

const SONGS = 5000;
const QUERY = "歌曲 12";

// Runs in the page: the library in the database and the store, and the view on screen.
async function seed({ playlist, songs }) {
  const { store, mount, localdb } = window.viewHarness;
  await localdb.playlists.put(playlist);
  await localdb.songs.bulkPut(songs);
  await store.getState().reload();
  store.getState().setActivePlaylist(null);
  mount("music");
  await document.fonts.ready;
  await new Promise((ok) => setTimeout(ok, 500));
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
    await page.evaluate(seed, benchLibrary(SONGS, cardMode));
    const r = await page.evaluate(measureMusicView, {
      query: QUERY,
      cardMode,
      open: "store",
    });
    printFigures(
      `Music view, ${SONGS} songs, ${cardMode ? "cards" : "list"}, Chromium at 1024 x 640`,
      r,
    );
    await page.context().close();
  }
} finally {
  await browser.close();
  await site.close();
  await rm(folder, { recursive: true, force: true });
}
