#!/usr/bin/env node
// The music view benchmark of music-view.mjs inside the desktop program: another device of the
// account pushes the 5,000-song playlist to a local lumaro-cloud, the program signs in and pulls
// it, and the same steps are measured in its web view. Prints figures; never pass/fail.
// Starts servers on fixed ports, so run it in a namespace of its own:
//   /work/tools/isolated xvfb-run -a node bench/page/music-view-desktop.mjs
import { signInOtherDevice } from "../../tests/e2e-browser/support/otherDevice.mjs";
import { startCloud } from "../../tests/e2e-desktop/support/cloud.mjs";
import { signIn } from "../../tests/e2e-desktop/support/signIn.mjs";
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";
import {
  benchLibrary,
  measureMusicView,
  printFigures,
} from "./musicViewSteps.mjs";

const SONGS = 5000;
const PUSH_BATCH = 1000;
const PHONE = "13800009999";

const cloud = await startCloud();
let app;
try {
  const { playlist, songs } = benchLibrary(SONGS, false);
  const other = await signInOtherDevice(cloud, PHONE);
  await other.create("playlist", [playlist]);
  for (let i = 0; i < songs.length; i += PUSH_BATCH) {
    await other.create("song", songs.slice(i, i + PUSH_BATCH));
  }
  app = await launch();
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await s.waitFor(
    `return [...document.querySelectorAll(".side-playlists .side-item")].some((e) => e.textContent.includes("基准歌单"));`,
    { timeoutMs: 60000 },
  );
  // Another playlist is active first, so that opening the big one is what gets measured.
  await s.execute(`document.querySelector(".fn-card").click();`);
  await s.waitFor(`return document.querySelector(".music-view") !== null;`);
  // The first synchronisation writes the pulled songs; measure once it is over.
  await s.waitFor(
    `return document.querySelector(".sync-badge")?.textContent.startsWith("上次同步");`,
    { timeoutMs: 60000 },
  );
  await new Promise((ok) => setTimeout(ok, 3000));
  await s.setScriptTimeout(120000);
  const figures = await s.executeAsync(
    `(${measureMusicView})(arguments[0]).then(done, (e) => done({ error: String(e) }));`,
    [{ query: "歌曲 12", cardMode: false, open: "基准歌单" }],
    120000,
  );
  if (figures.error) throw new Error(figures.error);
  printFigures(
    `Music view, ${SONGS} songs, list, desktop program (WebKitGTK) at 1280 x 800`,
    figures,
  );
} finally {
  await app?.close();
  await cloud.stop();
}
