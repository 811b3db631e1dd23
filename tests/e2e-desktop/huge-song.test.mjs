// A WAV of 2 GB dropped on a playlist from another program: it is refused at once with a notice
// that says why, nothing of it is read or kept, and the page's memory stays where it was.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { signInOtherDevice } from "../e2e-browser/support/otherDevice.mjs";
import { startCloud } from "./support/cloud.mjs";
import { dropOnWindow } from "./support/dragDrop.mjs";
import {
  engineProcesses,
  peakAbove,
  sparseWav,
} from "./support/pageMemory.mjs";
import { openPlaylist, signIn } from "./support/signIn.mjs";
import { watchToasts } from "./support/toasts.mjs";
import { launch } from "./support/webdriver.mjs";

const PHONE = "13800006363";
const folder = mkdtempSync(join(tmpdir(), "lumaro-huge-"));
let cloud;
let app;

before(async () => {
  cloud = await startCloud();
  const other = await signInOtherDevice(cloud, PHONE);
  await other.createPlaylist({ id: "pl-show", name: "现场" });
  app = await launch();
});
after(async () => {
  await app?.close();
  await cloud?.stop();
  rmSync(folder, { recursive: true, force: true });
});

test("a 2 GB WAV dropped on a playlist is refused with the reason, memory bounded", async () => {
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await openPlaylist(s, "现场");
  await s.waitFor(`return document.querySelector(".music-view") !== null;`);
  // 3 h 9 min of silence: 2,000,376,044 bytes.
  const bytes = sparseWav(join(folder, "整场 录音.wav"), 11340);
  assert.ok(bytes > 2e9);
  await watchToasts(s);
  const measured = await peakAbove(engineProcesses(app), async () => {
    await dropOnWindow(s, join(folder, "整场 录音.wav"));
    return s.waitFor(
      `return window.__toasts.find((t) => t.startsWith("已导入")) ?? null;`,
      { timeoutMs: 30000 },
    );
  });
  assert.equal(
    measured.result,
    "已导入 0 首（音源保存在本机）；「整场 录音」（1907.7 MB）超过单首 64 MB 的上限，未导入",
  );
  assert.equal(
    await s.execute(
      `return document.querySelectorAll(".music-view .song-row").length;`,
    ),
    0,
  );
  assert.ok(measured.web < 300, `web process +${measured.web.toFixed(0)} MiB`);
  assert.ok(
    measured.network < 300,
    `network process +${measured.network.toFixed(0)} MiB`,
  );
});
