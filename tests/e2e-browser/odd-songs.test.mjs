// The audio files a host really has, in the built app against a real lumaro-cloud: files no
// decoder reads are named at import and not kept, an Ogg gets its true length, an empty song in
// a playlist is skipped while every other song plays, and a conversion batch of every odd file
// ends with one line per file.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { routeToCloud } from "./support/cloud.mjs";
import {
  emptySongExpression,
  makeOddFiles,
  pushOddPlaylists,
  probedLengthMs,
} from "./support/oddFiles.mjs";
import { signInOtherDevice } from "./support/otherDevice.mjs";
import { startBench } from "./support/pageBench.mjs";
import { readTable } from "./support/pageDb.mjs";
import { signInThroughPage } from "./support/signIn.mjs";

const PHONE = "13800006161";

describe("odd audio files against lumaro-cloud", () => {
  let bench, page, odd;
  const bar = () => page.locator(".player-bar");
  const toast = (text) => page.locator(".toast", { hasText: text }).waitFor();
  const playingTitle = (title) =>
    page.waitForFunction(
      (expected) =>
        document.querySelector(".pb-title")?.textContent === expected &&
        document.querySelector(".pb-play")?.getAttribute("aria-pressed") ===
          "true" &&
        document.querySelector(".pb-time")?.textContent >= "00:01",
      title,
      { timeout: 20000 },
    );

  before(async () => {
    odd = makeOddFiles();
    bench = await startBench();
    const other = await signInOtherDevice(bench.cloud, PHONE);
    await pushOddPlaylists(other);
    const context = await bench.newContext({
      viewport: { width: 1280, height: 800 },
      acceptDownloads: true,
    });
    await routeToCloud(context, bench.cloud);
    page = await context.newPage();
    await signInThroughPage(page, bench.pages.url, bench.cloud, PHONE);
    await page.locator("#workbench").waitFor();
    await page
      .locator(".side-playlists .side-item", { hasText: "演出" })
      .waitFor();
    await page.evaluate(
      emptySongExpression({
        id: "s-empty",
        playlistId: "pl-show",
        title: "空白",
        sortOrder: 1,
      }),
    );
    await page.reload();
    await page.locator("#workbench").waitFor();
  });

  after(async () => {
    await bench?.close();
    odd?.remove();
  });

  it("names the files no decoder reads at import, keeps the rest, and lists an Ogg's true length", async () => {
    await page
      .locator(".side-playlists .side-item", { hasText: "导入" })
      .click();
    await page.locator('.music-view input[type="file"]').setInputFiles(
      odd.files.map((f) => ({
        name: f.name,
        mimeType: f.mime,
        buffer: f.bytes,
      })),
    );
    await toast(
      "已导入 6 首（音源保存在本机）；「空」、「说明」、「只有头」无法读取音频，未导入",
    );
    const songs = (await readTable(page, "songs")).filter(
      (s) => s.playlist_id === "pl-import" && !s.deleted_at,
    );
    assert.deepEqual(
      songs.sort((a, b) => a.sort_order - b.sort_order).map((s) => s.title),
      odd.files.filter((f) => f.readable).map((f) => f.title),
    );
    const ogg = odd.files.find((f) => f.name === "主题.ogg");
    const listed = songs.find((s) => s.title === "主题").duration_ms;
    assert.ok(
      Math.abs(listed - probedLengthMs(ogg.path)) < 10,
      `listed ${listed} ms, ffprobe ${probedLengthMs(ogg.path)} ms`,
    );
    assert.equal(songs.find((s) => s.title === "截断波形").duration_ms, 2000);
    await page
      .locator(".song-row", { hasText: "主题" })
      .locator(".song-meta", { hasText: "00:20" })
      .waitFor();
  });

  it("plays every other song of a playlist holding an empty one, clicked and as the next song", async () => {
    await page
      .locator(".side-playlists .side-item", { hasText: "演出" })
      .click();
    const row = (title) =>
      page.locator(".music-view .song-row", { hasText: title });
    // 开场 sounds while the empty song after it is decoded ahead; 送客, which the opening of
    // the workbench did not decode, is decoded after it.
    await row("开场").click();
    await playingTitle("开场");
    await row("送客").click();
    await playingTitle("送客");
    await row("敬酒").click();
    await playingTitle("敬酒");
    await row("空白").click();
    await toast("音源加载失败，已自动跳过");
    await playingTitle("敬酒");
    await page
      .locator(".toast", { hasText: "已自动跳过" })
      .waitFor({ state: "detached" });
    // At the natural end of 开场 the empty song is next: it is skipped and 敬酒 follows.
    await row("开场").click();
    await playingTitle("开场");
    await toast("音源加载失败，已自动跳过");
    await playingTitle("敬酒");
    assert.equal(await bar().locator(".pb-title").textContent(), "敬酒");
  });

  it("a conversion batch holding every odd file ends with one line per file", async () => {
    await page.locator(".fn-card", { hasText: "格式转换" }).click();
    await page.locator("#convert-file-input").setInputFiles(
      odd.files.map((f) => ({
        name: f.name,
        mimeType: f.mime,
        buffer: f.bytes,
      })),
    );
    await page.locator(".convert-view select").selectOption("wav");
    await page.getByRole("button", { name: "开始批量转换（并发 3）" }).click();
    await toast("批量处理完成：成功 6 / 失败 3");
    const notes = await page
      .locator(".convert-view .convert-row-note")
      .allTextContents();
    assert.equal(notes.length, odd.files.length);
    // A sentence of the program's, never a library's English.
    for (const note of notes.filter((n) => n.startsWith("失败："))) {
      assert.doesNotMatch(note, /[A-Za-z]/, note);
    }
    const failed = notes.filter((n) => n.startsWith("失败："));
    assert.equal(failed.length, 3, notes.join(" | "));
    assert.ok(
      notes.every((n) => n.startsWith("失败：") || n.startsWith("完成 · ")),
      notes.join(" | "),
    );
  });
});
