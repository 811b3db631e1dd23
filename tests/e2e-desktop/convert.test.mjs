// The conversion view inside the real program: three files converted to FLAC by the native
// converter, which writes them straight into a folder chosen in the real folder dialog, checked
// with ffprobe; a file already standing under a result's name is kept and results get the next
// free numbered names, and no result's bytes travel through the page.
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

test("three files become FLAC in the folder chosen in the dialog; same names are numbered", async () => {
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
    // Same base name as the one before: converted at the same time, each takes its own name.
    toneFile(join(input, "Vows.ogg"), {
      seconds: 1,
      rate: 32000,
      codecArgs: ["-c:a", "libvorbis"],
    }),
  ];
  // A file of the second result's name already stands in the folder.
  writeFileSync(join(output, "Vows.flac"), "keep me");
  assert.equal(await chooseFiles(s, files), 3);
  await chooseOutput(s, "flac");
  // What the page fetches during the batch: a result read back from the program's cache would
  // be a round trip of its bytes.
  assert.equal(
    await s.execute(
      `const pageFetch = window.fetch;
       window.__convertFetched = [];
       window.fetch = function recordingFetch(resource, init) {
         window.__convertFetched.push(String(resource));
         return pageFetch(resource, init);
       };
       return window.fetch.name;`,
    ),
    "recordingFetch",
  );
  await watchBatch(s, 3);
  await answerDialog(() => clickStart(s), { type: output, viaLocation: true });
  await batchMilliseconds(s, 60000);

  assert.equal(
    await s.execute(
      `return document.querySelector(".convert-counts").textContent;`,
    ),
    "共 3 · 成功 3 · 失败 0",
  );
  assert.deepEqual(readdirSync(output).sort(), [
    "Vows (2).flac",
    "Vows (3).flac",
    "Vows.flac",
    "开场.flac",
  ]);
  assert.equal(readFileSync(join(output, "Vows.flac"), "utf8"), "keep me");
  const notes = await s.execute(
    `return [...document.querySelectorAll(".convert-row-note")].map((e) => e.textContent);`,
  );
  const written = notes.map((note) => {
    const match = /^已保存 · \d+\.\d\d MB → (.+)$/.exec(note);
    assert.ok(match, note);
    return match[1];
  });
  assert.equal(written[0], "开场.flac");
  assert.deepEqual(written.slice(1).sort(), ["Vows (2).flac", "Vows (3).flac"]);
  const expected = [
    { rate: "44100", seconds: 3 },
    { rate: "48000", seconds: 2 },
    { rate: "32000", seconds: 1 },
  ];
  expected.forEach(({ rate, seconds }, row) => {
    const file = written[row];
    const stream = probeAudio(join(output, file));
    assert.equal(stream.codec_name, "flac", file);
    assert.equal(stream.channels, 2, file);
    assert.equal(stream.sample_rate, rate, file);
    assert.ok(
      Math.abs(Number(stream.duration_ts) / Number(rate) - seconds) < 0.1,
      file,
    );
  });
  // Written natively, each row offers its folder instead of a download.
  assert.equal(
    await s.execute(
      `return [...document.querySelectorAll(".convert-row button")].map((b) => b.textContent).join(",");`,
    ),
    "打开目录,打开目录,打开目录",
  );
  const fetched = await s.execute(`return window.__convertFetched;`);
  assert.deepEqual(
    fetched.filter((url) => url.includes("transcode-cache")),
    [],
  );
});
