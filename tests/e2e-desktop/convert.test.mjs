// The conversion view inside the real program: two files converted to FLAC by the native
// converter into a folder chosen in the real folder dialog, checked with ffprobe; a file already
// standing under a result's name is kept and the result gets a numbered name.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { probeAudio, toneFile } from "../e2e-browser/support/ffmpeg.mjs";
import { startCloud } from "./support/cloud.mjs";
import {
  batchMilliseconds,
  chooseFiles,
  chooseOutput,
  clickStart,
  openConvertView,
  pageReadableFolder,
  watchBatch,
} from "./support/convertView.mjs";
import { answerDialog } from "./support/dialogWindow.mjs";
import { signIn } from "./support/signIn.mjs";
import { freshDirs, launch } from "./support/webdriver.mjs";

const dirs = freshDirs("lumaro-convert");
const output = join(dirs.root, "Converted");
let cloud;
let app;
let input;

before(async () => {
  mkdirSync(join(dirs.home, "Downloads"), { recursive: true });
  mkdirSync(output);
  cloud = await startCloud();
  app = await launch({ dirs });
  input = pageReadableFolder(dirs);
});

after(async () => {
  await app?.close();
  await cloud?.stop();
});

test("two files become FLAC in the folder chosen in the dialog; a same name is numbered", async () => {
  const s = app.session;
  await signIn(s, cloud, "13800006666");
  await openConvertView(s);
  const files = [
    toneFile(join(input, "开场.mp3"), {
      seconds: 3,
      codecArgs: ["-c:a", "libmp3lame", "-b:a", "192k"],
    }),
    toneFile(join(input, "Vows.wav"), {
      seconds: 2,
      rate: 48000,
      codecArgs: ["-c:a", "pcm_s16le"],
    }),
  ];
  // A file of the first result's name already stands in the folder.
  writeFileSync(join(output, "Vows.flac"), "keep me");
  assert.equal(await chooseFiles(s, files), 2);
  await chooseOutput(s, "flac");
  await watchBatch(s, 2);
  await answerDialog(() => clickStart(s), { type: output, viaLocation: true });
  await batchMilliseconds(s, 60000);

  assert.equal(
    await s.execute(
      `return document.querySelector(".convert-counts").textContent;`,
    ),
    "共 2 · 成功 2 · 失败 0",
  );
  assert.deepEqual(readdirSync(output).sort(), [
    "Vows (2).flac",
    "Vows.flac",
    "开场.flac",
  ]);
  const expected = [
    { file: "开场.flac", rate: "44100", seconds: 3 },
    { file: "Vows (2).flac", rate: "48000", seconds: 2 },
  ];
  for (const { file, rate, seconds } of expected) {
    const stream = probeAudio(join(output, file));
    assert.equal(stream.codec_name, "flac", file);
    assert.equal(stream.channels, 2, file);
    assert.equal(stream.sample_rate, rate, file);
    assert.ok(
      Math.abs(Number(stream.duration_ts) / Number(rate) - seconds) < 0.1,
      file,
    );
  }
  assert.equal(readFileSync(join(output, "Vows.flac"), "utf8"), "keep me");
  const notes = await s.execute(
    `return [...document.querySelectorAll(".convert-row-note")].map((e) => e.textContent);`,
  );
  assert.match(notes[0], /^已保存 · \d+\.\d\d MB → 开场\.flac$/);
  assert.match(notes[1], /^已保存 · \d+\.\d\d MB → Vows \(2\)\.flac$/);
  // Written natively, each row offers its folder instead of a download.
  assert.equal(
    await s.execute(
      `return [...document.querySelectorAll(".convert-row button")].map((b) => b.textContent).join(",");`,
    ),
    "打开目录,打开目录",
  );
});
