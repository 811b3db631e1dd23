// Vocal removal inside the real program with the generated stand-in model in the program's
// resource folder: a song separated and its accompaniment saved through the save dialog with the
// stand-in's gain, and a longer song cancelled mid-run.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { separationModel } from "../../scripts/make-separation-model.mjs";
import { decodeChannel } from "../e2e-browser/support/ffmpeg.mjs";
import { startCloud } from "./support/cloud.mjs";
import { answerDialog, eventually } from "./support/dialogWindow.mjs";
import { signIn, text } from "./support/signIn.mjs";
import { chooseToneFile, clickLabelled } from "./support/toneFile.mjs";
import { copyProgramTo, freshDirs, launch } from "./support/webdriver.mjs";

const dirs = freshDirs("lumaro-vocal");
const FILE_INPUT = '.vocal-view input[type="file"]';
let cloud;
let app;

before(async () => {
  // A copy of the program beside a resource folder of its own, holding the stand-in model.
  const programDir = join(dirs.root, "program");
  const binary = copyProgramTo(programDir);
  mkdirSync(join(programDir, "resources", "models"), { recursive: true });
  writeFileSync(
    join(programDir, "resources", "models", "htdemucs.onnx"),
    separationModel(),
  );
  mkdirSync(join(dirs.root, "Exports"));
  cloud = await startCloud();
  app = await launch({ dirs, binary });
  await signIn(app.session, cloud, "13800006666");
  await app.session.waitFor(
    `const card = [...document.querySelectorAll(".fn-card")].find((c) => c.textContent.includes("人声消除"));
     card?.click();
     return document.querySelector(".vocal-view") !== null;`,
  );
});

after(async () => {
  await app?.close();
  await cloud?.stop();
});

const lastToast = (s, prefix) =>
  s.waitFor(
    `const t = document.querySelector(".toast")?.textContent || "";
     return t.startsWith(arguments[0]) ? t : "";`,
    { args: [prefix], timeoutMs: 120000 },
  );

test("a song is separated and its accompaniment saved through the save dialog", async () => {
  const s = app.session;
  await chooseToneFile(s, FILE_INPUT, "入场曲.wav", 3, 0.3);
  await clickLabelled(s, "开始处理");
  assert.match(await lastToast(s, "处理完成"), /成功 1 \/ 失败 0$/);
  assert.equal(
    await s.execute(`return document.querySelector(".vocal-missing");`),
    null,
  );

  // xdotool types non-ASCII text by remapping keys on the fly, which drops characters under load.
  const target = join(dirs.root, "Exports", "accompaniment.mp3");
  await answerDialog(() => clickLabelled(s, "另存为mp3"), { type: target });
  await lastToast(s, "已保存为 MP3");
  await eventually(() => existsSync(target), "the written MP3");
  // Left and right are inverted copies, so a mono mix would cancel; read the left channel.
  const channel = decodeChannel(target, 0);
  let sum = 0;
  for (let i = 44100; i < 2 * 44100; i++) sum += channel[i] * channel[i];
  const gain = Math.sqrt(sum / 44100) / (0.3 / Math.SQRT2);
  assert.ok(Math.abs(gain - 0.6) < 0.03, `accompaniment gain ${gain}`);
  // The song's length plus the codec's delay, within one frame.
  const extra = channel.length - 3 * 44100 - (576 + 529);
  assert.ok(Math.abs(extra) <= 1152, `${channel.length} samples`);
});

test("cancelling a run puts the song back in the queue", async () => {
  const s = app.session;
  await chooseToneFile(s, FILE_INPUT, "长曲.wav", 60, 0.3);
  await clickLabelled(s, "开始处理");
  await s.waitFor(
    `return [...document.querySelectorAll(".vocal-note")].some((n) => /^AI 推理中 [1-9]\\d*\\//.test(n.textContent));`,
    { timeoutMs: 120000 },
  );
  await clickLabelled(s, "取消");
  assert.match(await lastToast(s, "已取消（"), /：成功 0 \/ 失败 0$/);
  const rows = await s.execute(
    `return [...document.querySelectorAll(".vocal-row")].map((r) => r.querySelector(".vocal-status").textContent + "|" + r.querySelector(".vocal-note").textContent);`,
  );
  assert.deepEqual(rows, ["完成|完成", "排队|已取消"]);
  assert.equal(await text(s, ".vocal-view .section-title"), "处理队列（2）");
});
