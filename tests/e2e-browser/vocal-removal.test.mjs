// Vocal removal in the built app with the generated stand-in model: a song is separated into both
// stems, each saved as MP3 and decoded back with the stand-in's known gains and the song's length;
// a longer song is cancelled mid-run; a missing model is said so.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { separationModel } from "../../scripts/make-separation-model.mjs";
import { repoRoot } from "./support/browser.mjs";
import { routeToCloud } from "./support/cloud.mjs";
import { decodeChannel, probeAudio } from "./support/ffmpeg.mjs";
import { startBench } from "./support/pageBench.mjs";
import { signInThroughPage } from "./support/signIn.mjs";
import { stereoWav16 } from "./support/wav.mjs";

const RATE = 44100;
const MP3_FRAME = 1152;
const CODEC_DELAY = 576 + 529;
// What the stand-in gives: vocals 1 (spectral) + 0.4 (time), the other three 0.1 + 0.2 + 0.3.
const GAINS = { 伴奏: 0.6, 清唱: 1.4 };

const artifacts = join(repoRoot, "tests", "artifacts");
let bench, work;
const model = separationModel();

before(async () => {
  bench = await startBench();
  work = await mkdtemp(join(tmpdir(), "lumaro-vocal-"));
});

after(async () => {
  await bench?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

/** A stereo song of two tones, quiet enough that 1.4 times it does not clip. */
function song(seconds) {
  return stereoWav16(RATE, seconds * RATE, (i, c) =>
    Math.round(9000 * Math.sin((2 * Math.PI * (c ? 330 : 440) * i) / RATE)),
  );
}

function rms(samples) {
  let sum = 0;
  for (const v of samples) sum += v * v;
  return Math.sqrt(sum / samples.length);
}

async function openVocalView({ modelReply }) {
  const context = await bench.newContext({
    viewport: { width: 1024, height: 640 },
  });
  await routeToCloud(context, bench.cloud);
  await context.route("**/models/htdemucs.onnx", modelReply);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const phone = `1380000${String(5000 + Math.floor(Math.random() * 4000))}`;
  await signInThroughPage(page, bench.pages.url, bench.cloud, phone);
  await page.locator("#workbench").waitFor();
  await page.locator(".fn-card", { hasText: "人声消除" }).click();
  return { page, view: page.locator(".vocal-view"), errors };
}

const serveStandIn = (route) =>
  route.fulfill({
    status: 200,
    contentType: "application/octet-stream",
    body: Buffer.from(model),
  });

test("a song is separated into both stems, each saved as MP3", async () => {
  const { page, view, errors } = await openVocalView({
    modelReply: serveStandIn,
  });
  const input = song(10);
  await view.locator('input[type="file"]').setInputFiles({
    name: "first.dance.wav",
    mimeType: "audio/wav",
    buffer: input,
  });
  const row = view.locator(".vocal-row");
  await row.locator(".vocal-note", { hasText: "排队中" }).waitFor();
  await view.getByRole("button", { name: "开始处理" }).click();
  await page
    .locator(".toast", { hasText: /^处理完成（[\d.]+s）：成功 1 \/ 失败 0$/ })
    .waitFor({
      timeout: 120_000,
    });
  assert.equal(await row.locator(".vocal-status").textContent(), "完成");
  await mkdir(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "vocal-removal.png") });

  const inputRms = 9000 / 32768 / Math.SQRT2;
  for (const [label, suffix] of [
    ["人声消除 → 得伴奏", "伴奏"],
    ["伴奏消除 → 得清唱", "清唱"],
  ]) {
    await view.locator("select").selectOption({ label });
    const download = page.waitForEvent("download");
    await row.getByRole("button", { name: "另存为mp3" }).click();
    const file = await download;
    assert.equal(file.suggestedFilename(), `first.dance-${suffix}.mp3`);
    const path = join(work, `${suffix}.mp3`);
    await file.saveAs(path);
    await page.locator(".toast", { hasText: "已保存为 MP3" }).waitFor();
    const probe = probeAudio(path);
    const left = decodeChannel(path, 0);
    const frames = left.length;
    assert.equal(probe.channels, 2);
    assert.equal(Number(probe.bit_rate), 320000);
    assert.ok(
      Math.abs(frames - CODEC_DELAY - 10 * RATE) <= MP3_FRAME,
      `${frames} frames`,
    );
    const measured = rms(left.subarray(RATE, 9 * RATE)) / inputRms;
    assert.ok(
      Math.abs(measured - GAINS[suffix]) < 0.02,
      `${suffix} gain ${measured}`,
    );
  }
  assert.equal(await row.locator(".vocal-note").textContent(), "完成");
  assert.deepEqual(errors, []);
});

test("cancelling mid-run puts the song back in the queue", async () => {
  const { page, view } = await openVocalView({ modelReply: serveStandIn });
  await view.locator('input[type="file"]').setInputFiles([
    { name: "long.wav", mimeType: "audio/wav", buffer: song(90) },
    { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("x") },
  ]);
  await view.getByText("处理队列（1）").waitFor();
  await view.getByRole("button", { name: "开始处理" }).click();
  const row = view.locator(".vocal-row");
  await row
    .locator(".vocal-note", { hasText: /^AI 推理中 [1-9]\d*\/16/ })
    .waitFor({ timeout: 120_000 });
  await row.locator(".progress").waitFor();
  await view.getByRole("button", { name: "取消" }).click();
  await page
    .locator(".toast", { hasText: /^已取消（[\d.]+s）：成功 0 \/ 失败 0$/ })
    .waitFor();
  assert.equal(await row.locator(".vocal-status").textContent(), "排队");
  assert.equal(await row.locator(".vocal-note").textContent(), "已取消");
  assert.equal(
    await view.getByRole("button", { name: "开始处理" }).isEnabled(),
    true,
  );
});

test("leaving the view cancels its run and frees the model for the next one", async () => {
  const { page, view } = await openVocalView({ modelReply: serveStandIn });
  await view.locator('input[type="file"]').setInputFiles({
    name: "long.wav",
    mimeType: "audio/wav",
    buffer: song(90),
  });
  await view.getByRole("button", { name: "开始处理" }).click();
  await view
    .locator(".vocal-note", { hasText: /^AI 推理中 [1-9]\d*\/16/ })
    .waitFor({ timeout: 120_000 });
  await page.locator(".fn-card", { hasText: "音乐剪辑" }).click();
  await page
    .locator(".toast", { hasText: /^已取消（[\d.]+s）：成功 0 \/ 失败 0$/ })
    .waitFor();

  // Back in the view, a new song is separated at once: the old run no longer holds the model.
  await page.locator(".fn-card", { hasText: "人声消除" }).click();
  await view.locator('input[type="file"]').setInputFiles({
    name: "short.wav",
    mimeType: "audio/wav",
    buffer: song(2),
  });
  await view.getByRole("button", { name: "开始处理" }).click();
  await page
    .locator(".toast", { hasText: /^处理完成（[\d.]+s）：成功 1 \/ 失败 0$/ })
    .waitFor({ timeout: 30_000 });
});

test("a missing model is named in the view, and a run fails with its HTTP status", async () => {
  const { page, view } = await openVocalView({
    modelReply: (route) => route.fulfill({ status: 404, body: "" }),
  });
  await view.getByText(/未找到分离模型 models\/htdemucs\.onnx/).waitFor();
  await view.locator('input[type="file"]').setInputFiles({
    name: "short.wav",
    mimeType: "audio/wav",
    buffer: song(2),
  });
  await view.getByRole("button", { name: "开始处理" }).click();
  await page
    .locator(".toast", { hasText: /成功 0 \/ 失败 1$/ })
    .waitFor({ timeout: 60_000 });
  assert.equal(
    await view.locator(".vocal-note").textContent(),
    "失败：模型文件加载失败（HTTP 404）",
  );
});
