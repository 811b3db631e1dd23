#!/usr/bin/env node
// Huge songs dropped on a playlist in the desktop program from another program: a 2 GB WAV, a
// 6-hour WAV and one of the largest size a song may have (64 MiB). For each, how long until the
// import's notice and what it says, and the resident memory of the web and network processes
// above their level before the drop (peak, sampled every 50 ms until 2 s after the notice),
// beside the anchor: the same program left idle for as long, in the same run. Prints figures;
// never pass/fail. The files are sparse (silence that takes no disk) and removed afterwards.
// Binds 127.0.0.1:8787 and reads gigabytes, so:
//   flock /tmp/lumaro-desktop-e2e.lock xvfb-run -a -s "-screen 0 1920x1080x24" \
//     dbus-run-session -- node bench/page/huge-songs-desktop.mjs
// (LUMARO_BUILD_DIR picks another build, e.g. one from before a change.)
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { loadAverage } from "../loadAverage.mjs";
import { signInOtherDevice } from "../../tests/e2e-browser/support/otherDevice.mjs";
import { startCloud } from "../../tests/e2e-desktop/support/cloud.mjs";
import { dropOnWindow } from "../../tests/e2e-desktop/support/dragDrop.mjs";
import {
  engineProcesses,
  peakAbove,
  sparseWav,
} from "../../tests/e2e-desktop/support/pageMemory.mjs";
import {
  openPlaylist,
  signIn,
} from "../../tests/e2e-desktop/support/signIn.mjs";
import { launch } from "../../tests/e2e-desktop/support/webdriver.mjs";

const PHONE = "13800006464";
const NOTICE_WAIT_MS = 15 * 60 * 1000;
const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

const folder = mkdtempSync(join(tmpdir(), "lumaro-huge-bench-"));
const songs = [
  { name: "整场 录音.wav", seconds: 11340, what: "2 GB WAV" },
  { name: "六小时.wav", seconds: 6 * 3600, what: "6-hour WAV" },
  { name: "长曲.wav", seconds: 380, what: "64 MiB WAV (largest song)" },
].map((song) => ({ ...song, path: join(folder, song.name) }));
for (const song of songs) song.bytes = sparseWav(song.path, song.seconds);

console.log(`load average at start: ${loadAverage()}`);
const cloud = await startCloud();
const app = await launch();
try {
  const other = await signInOtherDevice(cloud, PHONE);
  await other.createPlaylist({ id: "pl-bench", name: "现场" });
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await openPlaylist(s, "现场");
  await s.waitFor(`return document.querySelector(".music-view") !== null;`);
  await watchToasts(s);
  const processes = engineProcesses(app);
  console.log(
    `huge songs dropped (${process.env.LUMARO_BUILD_DIR ?? "this build"})`,
  );
  for (const song of songs) {
    await sleep(2000);
    await s.execute(`window.__toasts = [];`);
    let released = 0;
    let spent = 0;
    const measured = await peakAbove(processes, async () => {
      released = await dropOnWindow(song.path);
      const notice = await s
        .waitFor(
          `return window.__toasts.find((t) => t.startsWith("已导入")) ?? null;`,
          {
            timeoutMs: NOTICE_WAIT_MS,
            intervalMs: 100,
          },
        )
        .catch(() => null);
      spent = Date.now() - released;
      await sleep(2000);
      return notice;
    });
    const idle = await peakAbove(processes, () => sleep(spent + 2000));
    console.log(`  ${song.what}, ${(song.bytes / 1e9).toFixed(2)} GB:`);
    console.log(
      measured.result
        ? `    notice after ${(spent / 1000).toFixed(1)} s: ${measured.result}`
        : `    no notice within ${NOTICE_WAIT_MS / 60000} min`,
    );
    console.log(
      `    peak above before the drop: web ${measured.web.toFixed(0)} MiB, network ${measured.network.toFixed(0)} MiB` +
        ` | idle program, as long: web ${idle.web.toFixed(0)} MiB, network ${idle.network.toFixed(0)} MiB`,
    );
  }
  console.log(
    "  before this change (outside measurement): the 2 GB WAV not imported after 15 min with the web process at 8.4 GB; the 6-hour WAV took it to 13.3 GB in 35 s",
  );
} finally {
  await app.close();
  await cloud.stop();
  rmSync(folder, { recursive: true, force: true });
}
