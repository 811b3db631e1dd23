// The clip editor inside the real program: a loaded clip is exported as MP3 through the native
// save dialog and the guarded write, and the written file is a 320 kbit/s MP3 of the clip.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startCloud } from "./support/cloud.mjs";
import { answerDialog, eventually } from "./support/dialogWindow.mjs";
import { signIn, text } from "./support/signIn.mjs";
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

/** Two seconds of a stereo tone as a 16-bit WAV, made in the page and chosen in the file input. */
const CHOOSE_TONE = `
  const rate = 44100, frames = 2 * rate;
  const bytes = new DataView(new ArrayBuffer(44 + frames * 4));
  const ascii = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
  ascii(0, "RIFF"); bytes.setUint32(4, 36 + frames * 4, true); ascii(8, "WAVEfmt ");
  bytes.setUint32(16, 16, true); bytes.setUint16(20, 1, true); bytes.setUint16(22, 2, true);
  bytes.setUint32(24, rate, true); bytes.setUint32(28, rate * 4, true);
  bytes.setUint16(32, 4, true); bytes.setUint16(34, 16, true);
  ascii(36, "data"); bytes.setUint32(40, frames * 4, true);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(12000 * Math.sin(i / 12));
    bytes.setInt16(44 + i * 4, v, true); bytes.setInt16(46 + i * 4, -v, true);
  }
  const input = document.querySelector('.clip-editor input[type="file"]');
  const files = new DataTransfer();
  files.items.add(new File([bytes.buffer], "前奏.wav", { type: "audio/wav" }));
  input.files = files.files;
  input.dispatchEvent(new Event("change", { bubbles: true }));
  return true;`;

const clickLabelled = (s, label) =>
  s.waitFor(
    `const b = [...document.querySelectorAll("button")].find((e) => e.textContent.trim() === arguments[0] && !e.disabled);
     if (b) b.click();
     return Boolean(b);`,
    { args: [label] },
  );

test("an MP3 export goes through the save dialog into the chosen folder", async () => {
  const s = app.session;
  await signIn(s, cloud, "13800004444");
  await s.waitFor(
    `const card = [...document.querySelectorAll(".fn-card")].find((c) => c.textContent.includes("音乐剪辑"));
     card?.click();
     return document.querySelector(".clip-editor") !== null;`,
  );
  await s.waitFor(CHOOSE_TONE);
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
  const probe = JSON.parse(
    execFileSync("ffprobe", [
      "-v",
      "error",
      "-show_streams",
      "-of",
      "json",
      target,
    ]),
  ).streams[0];
  assert.equal(probe.codec_name, "mp3");
  assert.equal(Number(probe.bit_rate), 320000);
  assert.equal(probe.channels, 2);
  assert.ok(
    Math.abs(Number(probe.duration) - 2) < 0.1,
    `duration ${probe.duration}`,
  );
});
