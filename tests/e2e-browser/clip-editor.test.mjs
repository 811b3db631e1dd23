// The clip editor in the built app against a real lumaro-cloud: a file is loaded, sent into a
// playlist and loaded back from the library, cut, faded, undone and redone, and exported as MP3,
// which ffmpeg decodes back to the expected length and shape.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { repoRoot } from "./support/browser.mjs";
import { routeToCloud } from "./support/cloud.mjs";
import { decodeChannel, probeAudio } from "./support/ffmpeg.mjs";
import { startBench } from "./support/pageBench.mjs";
import { signInThroughPage } from "./support/signIn.mjs";
import { monoWav16 } from "./support/wav.mjs";

const RATE = 44100;
const MP3_FRAME = 1152;
// The encoder's and the decoder's fixed delay; without a LAME tag in the stream ffmpeg keeps it.
const CODEC_DELAY = 576 + 529;

const artifacts = join(repoRoot, "tests", "artifacts");
let bench, work;

before(async () => {
  bench = await startBench();
  work = await mkdtemp(join(tmpdir(), "lumaro-clip-"));
});

after(async () => {
  await bench?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

/** Six seconds of a steady 440 Hz tone. */
function toneWav() {
  return monoWav16(RATE, 6 * RATE, (i) =>
    Math.round(16000 * Math.sin((2 * Math.PI * 440 * i) / RATE)),
  );
}

function rms(samples, from, to) {
  let sum = 0;
  for (let i = from; i < to; i++) sum += samples[i] * samples[i];
  return Math.sqrt(sum / (to - from));
}

test("load, cut, fade, undo and export an MP3 that decodes back", async () => {
  const context = await bench.newContext({
    viewport: { width: 1024, height: 640 },
  });
  await routeToCloud(context, bench.cloud);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await signInThroughPage(page, bench.pages.url, bench.cloud, "13800003333");
  await page.locator("#workbench").waitFor();

  await page.getByTitle("新建歌单").click();
  await page.locator(".dlg-input").fill("剪辑测试");
  await page.getByRole("button", { name: "确定" }).click();
  await page.locator(".side-item", { hasText: "剪辑测试" }).click();
  await page.locator(".fn-card", { hasText: "音乐剪辑" }).click();

  const editor = page.locator(".clip-editor");
  await editor.locator('input[type="file"]').setInputFiles({
    name: "tone.take.wav",
    mimeType: "audio/wav",
    buffer: toneWav(),
  });
  const info = editor.locator(".chip.ok");
  await info
    .filter({ hasText: /^tone\.take · 00:06 · [\d.]+kHz\/1ch$/ })
    .waitFor();
  await editor.getByText("歌单：剪辑测试").waitFor();

  // Into the playlist and back out of the library.
  await editor.getByRole("button", { name: "发送到当前歌单" }).click();
  await page.locator(".toast", { hasText: "已导入 1 首" }).waitFor();
  await editor
    .locator("select.clip-song-select")
    .selectOption({ label: "tone.take-剪辑" });
  await info.filter({ hasText: /^tone\.take-剪辑 · 00:06/ }).waitFor();

  // A drag makes a selection; typed times then set it exactly.
  const canvas = editor.locator("canvas");
  await canvas.scrollIntoViewIfNeeded();
  const box = await canvas.boundingBox();
  await page.mouse.move(box.x + box.width * 0.6, box.y + 50);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.2, box.y + 60, { steps: 4 });
  await page.mouse.up();
  assert.match(
    await editor.locator(".clip-selection-text").textContent(),
    /^00:01\.\d{3} → 00:03\.\d{3}/,
  );
  // Times are typed key by key and taken on Enter or when the field is left.
  const start = editor.getByLabel("起始");
  await start.fill("");
  await start.pressSequentially("0:1");
  await start.press("Enter");
  await editor
    .locator(".clip-selection-text", { hasText: /^00:01\.000 → / })
    .waitFor();
  const end = editor.getByLabel("结束");
  await end.fill("");
  await end.pressSequentially("0:03");
  await end.press("Tab");
  assert.equal(await start.inputValue(), "00:01.000");
  assert.equal(
    await editor.locator(".clip-selection-text").textContent(),
    "00:01.000 → 00:03.000（2.000s）",
  );

  await editor.getByRole("button", { name: "删除选区" }).click();
  await info.filter({ hasText: / · 00:04 · / }).waitFor();
  assert.equal(
    await editor.locator(".clip-selection-text").textContent(),
    "未选择",
  );

  await editor.getByRole("button", { name: "淡入", exact: true }).click();
  await editor.getByTitle("淡化时长（秒）").fill("1");
  await editor.getByRole("button", { name: "应用淡化" }).click();
  await editor.getByText("（历史 2 步，上限 25）").waitFor();
  await editor.getByRole("button", { name: "↶ 撤销" }).click();
  await editor.getByText("（历史 1 步，上限 25）").waitFor();
  await editor.getByRole("button", { name: "↷ 重做" }).click();
  await editor.getByText("（历史 2 步，上限 25）").waitFor();

  await mkdir(artifacts, { recursive: true });
  await page.screenshot({
    path: join(artifacts, "clip-editor.png"),
    fullPage: true,
  });

  const download = page.waitForEvent("download");
  await editor.getByRole("button", { name: "导出 MP3 320k" }).click();
  const file = await download;
  assert.equal(file.suggestedFilename(), "tone.take-剪辑-剪辑.mp3");
  const path = join(work, "export.mp3");
  await file.saveAs(path);
  await page
    .locator(".toast", { hasText: /^已导出 MP3（0\.\d MB）$/ })
    .waitFor();

  const probe = probeAudio(path);
  const samples = decodeChannel(path);
  const rate = Number(probe.sample_rate);
  assert.equal(probe.codec_name, "mp3");
  assert.equal(Number(probe.bit_rate), 320000);
  assert.equal(probe.channels, 1);
  const expected = 4 * rate;
  assert.ok(
    Math.abs(samples.length - CODEC_DELAY - expected) <= MP3_FRAME,
    `decoded ${samples.length} samples, expected ${expected} + ${CODEC_DELAY} within one frame`,
  );
  // The fade-in: near silence at the start, the full tone after the first second.
  const tenth = Math.round(rate / 10);
  assert.ok(
    rms(samples, 0, tenth) < 0.05,
    `start rms ${rms(samples, 0, tenth)}`,
  );
  const steady = rms(samples, 2 * rate, 2 * rate + tenth);
  assert.ok(
    Math.abs(steady - 16000 / 32768 / Math.SQRT2) < 0.03,
    `steady rms ${steady}`,
  );
  assert.deepEqual(errors, []);
});
