// The conversion view in a plain browser against a real lumaro-cloud: a batch of three files is
// converted to WAV in the page, the two good results are downloaded and checked with ffprobe,
// the undecodable one fails without stopping the others, and the results go into a playlist.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { routeToCloud } from "./support/cloud.mjs";
import { probeAudio, toneFile } from "./support/ffmpeg.mjs";
import { startBench } from "./support/pageBench.mjs";
import { signInThroughPage } from "./support/signIn.mjs";

let bench, work;

before(async () => {
  bench = await startBench();
  work = await mkdtemp(join(tmpdir(), "lumaro-convert-"));
});

after(async () => {
  await bench?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

/** Two seconds of a stereo tone encoded by ffmpeg with the given codec. */
function tone(name, codecArgs) {
  return readFile(toneFile(join(work, name), { seconds: 2, codecArgs }));
}

test("a batch converted to WAV in the page is downloaded file by file", async () => {
  const context = await bench.newContext({
    viewport: { width: 1024, height: 640 },
    acceptDownloads: true,
  });
  await routeToCloud(context, bench.cloud);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await signInThroughPage(page, bench.pages.url, bench.cloud, "13800005555");
  await page.locator("#workbench").waitFor();
  await page.getByTitle("新建歌单").click();
  await page.locator(".dlg-input").fill("转换结果");
  await page.getByRole("button", { name: "确定" }).click();
  await page.locator(".side-item", { hasText: "转换结果" }).click();
  await page.locator(".fn-card", { hasText: "格式转换" }).click();

  const view = page.locator(".convert-view");
  await view.locator(".convert-empty").waitFor();
  await view.locator("#convert-file-input").setInputFiles([
    {
      name: "入场.mp3",
      mimeType: "audio/mpeg",
      buffer: await tone("a.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"]),
    },
    {
      name: "notes.txt",
      mimeType: "text/plain",
      buffer: Buffer.from("not audio"),
    },
  ]);
  await view
    .locator("#convert-file-input")
    .setInputFiles([
      { name: "cover.png", mimeType: "image/png", buffer: Buffer.from("png") },
    ]);
  await page.locator(".toast", { hasText: "没有可处理的音频文件" }).waitFor();
  await view.locator("#convert-file-input").setInputFiles([
    {
      name: "坏文件.mp3",
      mimeType: "audio/mpeg",
      buffer: Buffer.from("definitely not an mp3 stream"),
    },
    {
      name: "Vows.OGG",
      mimeType: "audio/ogg",
      buffer: await tone("b.ogg", ["-c:a", "libvorbis"]),
    },
  ]);
  // The text file is left out quietly: its pick held audio as well.
  assert.deepEqual(await view.locator(".convert-row-name").allTextContents(), [
    "入场.mp3",
    "坏文件.mp3",
    "Vows.OGG",
  ]);
  assert.deepEqual(await view.locator(".convert-row-note").allTextContents(), [
    "通用格式",
    "通用格式",
    "OGG",
  ]);
  assert.equal(
    await view.locator(".convert-counts").textContent(),
    "共 3 · 成功 0 · 失败 0",
  );

  await view.locator("select").selectOption("wav");
  const downloads = [];
  page.on("download", (download) => downloads.push(download));
  // A quick batch replaces the first notice at once: keep every notice shown.
  await page.evaluate(() => {
    window.shownNotices = [];
    new MutationObserver(() => {
      const text = document.querySelector(".toast")?.textContent;
      if (text && window.shownNotices.at(-1) !== text) window.shownNotices.push(text);
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  await view.getByRole("button", { name: "开始批量转换（并发 3）" }).click();
  await page
    .locator(".toast", { hasText: "批量处理完成：成功 2 / 失败 1" })
    .waitFor({ timeout: 30000 });
  assert.ok(
    (await page.evaluate(() => window.shownNotices)).includes(
      "未选择保存文件夹，转换完成后可逐个「下载」",
    ),
  );
  assert.equal(
    await view.locator(".convert-counts").textContent(),
    "共 3 · 成功 2 · 失败 1",
  );
  assert.match(
    await view.locator('[data-key="q2"] .convert-row-note').textContent(),
    /^失败：.+/,
  );
  assert.match(
    await view.locator('[data-key="q3"] .convert-row-note').textContent(),
    /^完成 · 0\.\d\d MB → Vows\.wav$/,
  );

  const names = downloads.map((d) => d.suggestedFilename()).sort();
  assert.deepEqual(names, ["Vows.wav", "入场.wav"]);
  for (const download of downloads) {
    const path = join(work, "out-" + download.suggestedFilename());
    await download.saveAs(path);
    const stream = probeAudio(path);
    assert.equal(stream.codec_name, "pcm_s16le");
    assert.equal(stream.channels, 2);
    assert.ok(
      Math.abs(Number(stream.duration) - 2) < 0.1,
      `duration ${stream.duration}`,
    );
  }

  // A second start finds nothing pending: the failed item is not retried.
  await view.getByRole("button", { name: "开始批量转换（并发 3）" }).click();
  await page.locator(".toast", { hasText: "队列为空" }).waitFor();

  await view.getByRole("button", { name: "下载全部" }).waitFor();
  await view.getByRole("button", { name: "一键导入当前歌单" }).click();
  await page.locator(".toast", { hasText: "已导入 2 首" }).waitFor();
  await view.getByRole("button", { name: "清空队列" }).click();
  await view.locator(".convert-empty").waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});
