// Vocal removal in the built app with the generated stand-in model: a song is separated into both
// stems, each saved as MP3 and decoded back with the stand-in's known gains and the song's length;
// a longer song is cancelled mid-run; a missing model is said so, also when a page answers for it;
// a worker that ends fails only its song, and what it made before stays saveable; a done song goes
// only through 移除 and a confirmation; a model of the real one's size loads with its texts
// painted; the stems kept as MP3 are the files the whole separated stems gave.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { separationModel } from "../../scripts/make-separation-model.mjs";
import { writeFile } from "node:fs/promises";
import { openAudioPage } from "./support/audioPage.mjs";
import { repoRoot, serveFolder } from "./support/browser.mjs";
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

async function openVocalView({ modelReply, initScript }) {
  const context = await bench.newContext({
    viewport: { width: 1024, height: 640 },
  });
  await routeToCloud(context, bench.cloud);
  await context.route("**/models/htdemucs.onnx", modelReply);
  if (initScript) await context.addInitScript(initScript);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  const phone = `1380000${String(5000 + Math.floor(Math.random() * 4000))}`;
  await signInThroughPage(page, bench.pages.url, bench.cloud, phone);
  await page.locator("#workbench").waitFor();
  await page.locator(".fn-card", { hasText: "人声消除" }).click();
  return { page, context, view: page.locator(".vocal-view"), errors };
}

/** Queues one song of `seconds` under `name` and starts the run. */
async function startOne(view, name, seconds) {
  await view.locator('input[type="file"]').setInputFiles({
    name,
    mimeType: "audio/wav",
    buffer: song(seconds),
  });
  await view.getByRole("button", { name: "开始处理" }).click();
}

const toast = (page, text, timeout = 60_000) =>
  page.locator(".toast", { hasText: text }).waitFor({ timeout });

const ONE_DONE = /^处理完成（[\d.]+s）：成功 1 \/ 失败 0$/;

/** Out of the view and back in, so it looks for the model again. */
async function reopenVocalView(page) {
  await page.locator(".fn-card", { hasText: "音乐剪辑" }).click();
  await page.locator(".fn-card", { hasText: "人声消除" }).click();
}

const MODEL_KEY = (origin) =>
  `https://model-cache.invalid/${encodeURIComponent(`${origin}/models/htdemucs.onnx`)}`;

/** The cache's keys and each entry's size in bytes. */
const cachedModels = (page) =>
  page.evaluate(async () => {
    const cache = await caches.open("ov-demucs-weights");
    const entries = [];
    for (const request of await cache.keys()) {
      const body = await (await cache.match(request)).arrayBuffer();
      entries.push([request.url, body.byteLength]);
    }
    return entries;
  });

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
  await startOne(view, "short.wav", 2);
  await page
    .locator(".toast", { hasText: /^处理完成（[\d.]+s）：成功 1 \/ 失败 0$/ })
    .waitFor({ timeout: 30_000 });
});

test("a missing model is named in the view, and a run fails with its HTTP status", async () => {
  const { page, view } = await openVocalView({
    modelReply: (route) => route.fulfill({ status: 404, body: "" }),
  });
  await view.getByText(/未找到分离模型 models\/htdemucs\.onnx/).waitFor();
  await startOne(view, "short.wav", 2);
  await toast(page, /成功 0 \/ 失败 1$/);
  assert.equal(
    await view.locator(".vocal-note").textContent(),
    "失败：模型文件加载失败（HTTP 404）",
  );
});

test("a server that answers every address with the app's page is a missing model, and nothing of it sticks", async () => {
  // The test server answers an unknown address with index.html and 200, as the app's origin does.
  const { page, context, view } = await openVocalView({
    modelReply: (route) => route.continue(),
  });
  const origin = new URL(page.url()).origin;
  // What an earlier version kept from such a reply.
  await page.evaluate(async (key) => {
    const cache = await caches.open("ov-demucs-weights");
    await cache.put(key, await fetch("/models/htdemucs.onnx"));
  }, MODEL_KEY(origin));
  await reopenVocalView(page);
  await view.getByText(/未找到分离模型 models\/htdemucs\.onnx/).waitFor();
  await startOne(view, "first.wav", 2);
  await toast(page, /成功 0 \/ 失败 1$/);
  assert.equal(
    await view.locator(".vocal-note").textContent(),
    "失败：未找到分离模型 models/htdemucs.onnx",
  );
  assert.deepEqual(await cachedModels(page), []);

  // The model put in place later works at once, without clearing anything.
  await context.unroute("**/models/htdemucs.onnx");
  await context.route("**/models/htdemucs.onnx", serveStandIn);
  await reopenVocalView(page);
  await startOne(view, "second.wav", 2);
  await toast(page, ONE_DONE);
  assert.equal(await view.locator(".vocal-missing").count(), 0);
  assert.deepEqual(await cachedModels(page), [
    [MODEL_KEY(origin), model.length],
  ]);
});

test("a separation worker that ends mid-run fails its song, the next song runs, and the song done before it still saves", async () => {
  const { page, view } = await openVocalView({
    modelReply: serveStandIn,
    // Keeps the page's workers where the test can end them.
    initScript: () => {
      const PageWorker = window.Worker;
      window.testWorkers = [];
      window.Worker = class extends PageWorker {
        constructor(...args) {
          super(...args);
          window.testWorkers.push(this);
        }
      };
    },
  });
  await view.locator('input[type="file"]').setInputFiles([
    { name: "before.wav", mimeType: "audio/wav", buffer: song(2) },
    { name: "long.wav", mimeType: "audio/wav", buffer: song(30) },
    { name: "short.wav", mimeType: "audio/wav", buffer: song(2) },
  ]);
  await view.getByRole("button", { name: "开始处理" }).click();
  const rows = view.locator(".vocal-row");
  await rows
    .nth(1)
    .locator(".vocal-note", { hasText: /^AI 推理中 [1-9]\d*\/6/ })
    .waitFor({ timeout: 120_000 });
  await page.evaluate(() => {
    for (const worker of window.testWorkers) worker.terminate();
  });
  await page
    .locator(".toast", { hasText: /^处理完成（[\d.]+s）：成功 2 \/ 失败 1$/ })
    .waitFor({ timeout: 60_000 });
  assert.deepEqual(
    await rows.evaluateAll((all) =>
      all.map(
        (row) =>
          `${row.querySelector(".vocal-status").textContent}|${row.querySelector(".vocal-note").textContent}`,
      ),
    ),
    ["完成|完成", "失败|失败：推理引擎意外停止", "完成|完成"],
  );
  assert.equal(
    await view.getByRole("button", { name: "开始处理" }).isEnabled(),
    true,
  );
  // Its stems were made by the worker that has since ended.
  const download = page.waitForEvent("download");
  await rows.first().getByRole("button", { name: "另存为mp3" }).click();
  const path = join(work, "before-伴奏.mp3");
  await (await download).saveAs(path);
  await page.locator(".toast", { hasText: "已保存为 MP3" }).waitFor();
  const frames = decodeChannel(path, 0).length;
  assert.ok(
    Math.abs(frames - CODEC_DELAY - 2 * RATE) <= MP3_FRAME,
    `${frames} frames`,
  );
});

test("a done song is removed only through 移除 and its confirmation", async () => {
  const { page, view } = await openVocalView({ modelReply: serveStandIn });
  await startOne(view, "kept.wav", 2);
  await toast(page, /^处理完成/);
  const row = view.locator(".vocal-row");
  assert.equal(await row.getByRole("button", { name: "取消" }).count(), 0);
  const dialog = page.getByRole("dialog");
  for (const [answer, rowsLeft] of [
    ["取消", 1],
    ["移除", 0],
  ]) {
    await row.getByRole("button", { name: "移除" }).click();
    await dialog
      .getByText("确认移除「kept.wav」的伴奏和清唱？未保存的结果将丢失。")
      .waitFor();
    await dialog.getByRole("button", { name: answer }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await row.count(), rowsLeft);
  }
});

test("a model of the real one's size is read and cached without freezing the page", async () => {
  // Served natively by a server of its own: the browser reads it as it would the app's file.
  const folder = join(work, "large-model");
  await mkdir(folder, { recursive: true });
  await writeFile(
    join(folder, "htdemucs.onnx"),
    separationModel({ large: true }),
  );
  const modelServer = await serveFolder(folder);
  try {
    const { page, view } = await openVocalView({
      modelReply: (route) =>
        route.continue({ url: `${modelServer.url}/htdemucs.onnx` }),
    });
    await view.locator('input[type="file"]').setInputFiles({
      name: "short.wav",
      mimeType: "audio/wav",
      buffer: song(2),
    });
    // Every text the page paints, sampled once a frame, and the page thread's long tasks.
    await page.evaluate(() => {
      window.paintedNotes = [];
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries())
          window.longTasks.push(entry.duration);
      }).observe({ type: "longtask" });
      const sample = () => {
        const note = document.querySelector(".vocal-note")?.textContent;
        if (note && note !== window.paintedNotes.at(-1))
          window.paintedNotes.push(note);
        requestAnimationFrame(sample);
      };
      requestAnimationFrame(sample);
    });
    await view.getByRole("button", { name: "开始处理" }).click();
    await page
      .locator(".toast", { hasText: /^处理完成（[\d.]+s）：成功 1 \/ 失败 0$/ })
      .waitFor({ timeout: 180_000 });
    const { notes, tasks } = await page.evaluate(() => ({
      notes: window.paintedNotes,
      tasks: window.longTasks,
    }));
    console.log(
      `large model load: longest task on the page's thread ${Math.round(Math.max(0, ...tasks))} ms, ${tasks.length} over 50 ms`,
    );
    assert.ok(
      notes.includes("模型就绪（164 MB）· 初始化推理引擎…"),
      notes.join(" | "),
    );
    const caching = notes.filter((note) =>
      /^正在缓存模型 \d+%（仅一次）$/.test(note),
    );
    assert.ok(caching.length >= 2, notes.join(" | "));
  } finally {
    await modelServer.close();
  }
});

test("the stems kept as MP3 are byte for byte the MP3s of the whole separated stems", async () => {
  const audio = await openAudioPage({
    files: { "models/htdemucs.onnx": Buffer.from(model) },
  });
  try {
    const compared = await audio.page.evaluate(async () => {
      const h = window.audioHarness;
      // Two segments and a short last stretch, of an odd length.
      const n = 10 * 44100 + 1;
      const left = Float32Array.from(
        { length: n },
        (_, i) => 0.4 * Math.sin(i / 9),
      );
      const right = Float32Array.from(
        { length: n },
        (_, i) => 0.3 * Math.cos(i / 13),
      );
      const kept = await h.separateSong(left, right, 44100, () => undefined);
      // As the view had them before: the whole stems in floats, encoded when saved.
      await h.getOrtRuntime();
      const response = await fetch("/models/htdemucs.onnx");
      const bytes = new Uint8Array(await response.arrayBuffer());
      const engine = await h.HtdemucsModel.init(bytes, ["wasm"]);
      const stems = await h.applyModel(h.accompanimentAndVocals(engine), {
        channelData: [left, right],
        sampleRate: 44100,
      });
      const same = async (blob, name) => {
        const whole = await h.encodeMp3(
          stems.get(name).channelData,
          44100,
          320,
        );
        const a = new Uint8Array(await blob.arrayBuffer());
        const b = new Uint8Array(await whole.arrayBuffer());
        return {
          size: a.length,
          equal: a.length === b.length && a.every((v, i) => v === b[i]),
        };
      };
      return [
        await same(kept.acc.mp3, "accompaniment"),
        await same(kept.vocals.mp3, "vocals"),
      ];
    });
    for (const { size, equal } of compared) {
      assert.ok(size > 300_000, `${size} bytes`);
      assert.equal(equal, true);
    }
    assert.deepEqual(audio.errors, []);
  } finally {
    await audio.close();
  }
});
