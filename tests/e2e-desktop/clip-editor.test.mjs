// The clip editor inside the real program: a loaded clip is exported as MP3 through the native
// save dialog and the guarded write, and the written file is a 320 kbit/s MP3 of the clip; a
// name the write refuses ends in Downloads, and the notice says so.
import assert from "node:assert/strict";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { probeAudio } from "../e2e-browser/support/ffmpeg.mjs";
import { startCloud } from "./support/cloud.mjs";
import { answerDialog, eventually } from "./support/dialogWindow.mjs";
import { signIn, text } from "./support/signIn.mjs";
import { chooseToneFile, clickLabelled } from "./support/toneFile.mjs";
import { freshDirs, launch } from "./support/webdriver.mjs";

const dirs = freshDirs("lumaro-clip");
let cloud;
let app;

before(async () => {
  mkdirSync(join(dirs.home, "Downloads"), { recursive: true });
  mkdirSync(join(dirs.root, "Exports"));
  cloud = await startCloud();
  app = await launch({ dirs });
});

after(async () => {
  await app?.close();
  await cloud?.stop();
});

test("an MP3 export goes through the save dialog into the chosen folder", async () => {
  const s = app.session;
  await signIn(s, cloud, "13800004444");
  await s.waitFor(
    `const card = [...document.querySelectorAll(".fn-card")].find((c) => c.textContent.includes("音乐剪辑"));
     card?.click();
     return document.querySelector(".clip-editor") !== null;`,
  );
  await chooseToneFile(s, '.clip-editor input[type="file"]', "前奏.wav", 2);
  assert.match(
    await text(s, ".clip-editor .chip.ok"),
    /^前奏 · 00:02 · [\d.]+kHz\/2ch$/,
  );

  // xdotool types non-ASCII text by remapping keys on the fly, which drops characters under load.
  const target = join(dirs.root, "Exports", "clip-export.mp3");
  await answerDialog(() => clickLabelled(s, "导出 MP3 320k"), { type: target });
  await s.waitFor(
    `return document.querySelector(".toast")?.textContent?.startsWith("已导出 MP3（");`,
    {
      timeoutMs: 30000,
    },
  );
  await eventually(() => existsSync(target), "the written MP3");
  const probe = probeAudio(target);
  assert.equal(probe.codec_name, "mp3");
  assert.equal(Number(probe.bit_rate), 320000);
  assert.equal(probe.channels, 2);
  assert.ok(
    Math.abs(Number(probe.duration) - 2) < 0.1,
    `duration ${probe.duration}`,
  );
});

test("a WAV export the write refuses goes to Downloads and the notice says where", async () => {
  const s = app.session;
  const outside = join(dirs.root, "outside.wav");
  writeFileSync(outside, "keep");
  const link = join(dirs.root, "Exports", "link.wav");
  symlinkSync(outside, link);
  await answerDialog(() => clickLabelled(s, "导出 WAV"), { type: link });
  const notice = await s.waitFor(
    `const t = document.querySelector(".toast")?.textContent || "";
     return t.startsWith("未能保存到所选位置") && t;`,
    { timeoutMs: 30000 },
  );
  assert.match(
    notice,
    /^未能保存到所选位置（.+），已改为下载到「下载」文件夹：前奏-剪辑\.wav$/,
  );
  const downloaded = join(dirs.home, "Downloads", "前奏-剪辑.wav");
  await eventually(() => existsSync(downloaded), "the downloaded WAV");
  assert.equal(readFileSync(outside, "utf8"), "keep");
});
