// The music view in the built app against a real lumaro-cloud: importing mixed files, search,
// reordering by drag, copying to another playlist, deleting, a segment that stops playback at
// its end, and the live lock refusing a rename.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { repoRoot } from "./support/browser.mjs";
import { routeToCloud } from "./support/cloud.mjs";
import { startBench } from "./support/pageBench.mjs";
import { readTable } from "./support/pageDb.mjs";
import { signInThroughPage } from "./support/signIn.mjs";
import { monoWav16 } from "./support/wav.mjs";

const PHONE = "13800006666";
const RATE = 8000;

function toneWav(frequency, seconds = 6) {
  return monoWav16(RATE, RATE * seconds, (i) =>
    Math.round(9000 * Math.sin((2 * Math.PI * frequency * i) / RATE)),
  );
}

describe("the music view against lumaro-cloud", () => {
  let bench, page, errors;
  const view = () => page.locator(".music-view");
  const rowTitles = () =>
    view().locator(".song-row .song-title").allTextContents();
  // The list follows the search field a frame or so after each key.
  const shownTitles = (titles) =>
    page.waitForFunction(
      (expected) =>
        JSON.stringify(
          [...document.querySelectorAll(".song-row .song-title")].map(
            (e) => e.textContent,
          ),
        ) === JSON.stringify(expected),
      titles,
    );
  const toast = (text) => page.locator(".toast", { hasText: text }).waitFor();
  const row = (title) => view().locator(".song-row", { hasText: title });

  async function answerPrompt(text) {
    const input = page.locator(".dlg-card input");
    await input.fill(text);
    await page
      .locator(".dlg-card")
      .getByRole("button", { name: "确定" })
      .click();
  }

  async function createPlaylist(name) {
    await page.getByTitle("新建歌单").click();
    await answerPrompt(name);
    await toast(`歌单「${name}」已创建`);
  }

  async function menuEntry(title, entry) {
    await row(title).click({ button: "right" });
    await page
      .locator(".ctx-menu")
      .getByRole("menuitem", { name: entry, exact: true })
      .click();
  }

  before(async () => {
    bench = await startBench();
    const context = await bench.newContext({
      viewport: { width: 1024, height: 640 },
    });
    await routeToCloud(context, bench.cloud);
    page = await context.newPage();
    errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await signInThroughPage(page, bench.pages.url, bench.cloud, PHONE);
    await page.locator("#workbench").waitFor();
    await createPlaylist("备用歌单");
    await createPlaylist("主歌单");
    await page
      .locator(".side-playlists .side-item", { hasText: "主歌单" })
      .click();
  });

  after(() => bench?.close());

  it("shows the empty playlist, then imports the audio files of a mixed choice", async () => {
    await view()
      .getByText("该歌单暂无音乐，可在桌面端导入本地文件或上传云音乐。")
      .waitFor();
    await view()
      .locator('input[type="file"]')
      .setInputFiles([
        { name: "开场.wav", mimeType: "audio/wav", buffer: toneWav(440) },
        {
          name: "说明.txt",
          mimeType: "text/plain",
          buffer: Buffer.from("不是音频"),
        },
        { name: "敬酒.WAV", mimeType: "audio/wav", buffer: toneWav(660) },
      ]);
    await toast("已导入 2 首（音源保存在本机）");
    await view().locator(".song-row").nth(1).waitFor();
    assert.deepEqual(await rowTitles(), ["开场", "敬酒"]);
    assert.equal(await view().locator(".music-count").textContent(), "共 2 首");
    // The uploads that follow an import turn both songs into cloud songs.
    await page.waitForFunction(
      () => document.querySelectorAll(".song-row .song-btn").length > 0,
    );
    await view()
      .getByRole("button", { name: "上云" })
      .first()
      .waitFor({ state: "detached" });

    const dropped = await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(["x"], "歌词.txt", { type: "text/plain" }));
      const event = new DragEvent("drop", {
        bubbles: true,
        cancelable: true,
        dataTransfer: data,
      });
      document.querySelector(".music-view").dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(dropped, true);
    await toast("未识别到音频文件");
  });

  it("switches between the list and the cards", async () => {
    await mkdir(join(repoRoot, "tests/artifacts"), { recursive: true });
    await page.screenshot({
      path: join(repoRoot, "tests/artifacts/music-list.png"),
    });
    await view().getByRole("button", { name: "列表模式" }).click();
    await view().locator(".song-card").nth(1).waitFor();
    assert.deepEqual(
      await view().locator(".song-card .chip").first().textContent(),
      "#1",
    );
    await page.screenshot({
      path: join(repoRoot, "tests/artifacts/music-cards.png"),
    });
    await view().getByRole("button", { name: "卡片模式（P1）" }).click();
    await view().locator(".song-row").nth(1).waitFor();
  });

  it("searches by title", async () => {
    const search = view().getByPlaceholder("搜索歌名 / 歌手");
    await search.fill("敬");
    await shownTitles(["敬酒"]);
    assert.equal(
      await view().locator(".music-count").textContent(),
      "匹配 1 / 2 首",
    );
    assert.equal(await view().locator(".song-grip").count(), 0);
    await search.fill("婚");
    await view().getByText("没有匹配「婚」的音乐").waitFor();
    await search.fill("");
    await shownTitles(["开场", "敬酒"]);
  });

  it("reorders by dragging a grip onto another song", async () => {
    const grip = await row("开场").locator(".song-grip").boundingBox();
    const target = await row("敬酒").boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(
      grip.x + grip.width / 2,
      grip.y + grip.height / 2 + 10,
    );
    await page.mouse.move(
      target.x + target.width / 2,
      target.y + target.height / 2,
      { steps: 4 },
    );
    await page.mouse.up();
    await page.waitForFunction(
      () =>
        document.querySelector(".song-row .song-title")?.textContent === "敬酒",
    );
    assert.deepEqual(await rowTitles(), ["敬酒", "开场"]);
    const stored = (await readTable(page, "songs")).sort(
      (a, b) => a.sort_order - b.sort_order,
    );
    assert.deepEqual(
      stored.map((s) => s.title),
      ["敬酒", "开场"],
    );
    assert.equal(
      await page.locator(".pb-title").textContent(),
      "未在播放",
      "the drag played nothing",
    );
  });

  it("copies a song to the other playlist as a new record", async () => {
    await menuEntry("开场", "收藏到");
    const dialog = page.getByRole("dialog", { name: "收藏到歌单" });
    assert.deepEqual(await dialog.locator(".copy-target").allTextContents(), [
      "备用歌单",
    ]);
    await dialog.getByRole("button", { name: "备用歌单" }).click();
    await toast("已收藏到「备用歌单」");
    const playlists = await readTable(page, "playlists");
    const spare = playlists.find((p) => p.name === "备用歌单");
    const songs = await readTable(page, "songs");
    const original = songs.find(
      (s) => s.title === "开场" && s.playlist_id !== spare.id,
    );
    const copy = songs.find((s) => s.playlist_id === spare.id);
    assert.equal(copy.title, "开场");
    assert.notEqual(copy.id, original.id);
    assert.equal(copy.version, 1);
    assert.equal(copy.sort_order, 1);
    assert.equal(copy.cloud_key, original.cloud_key);
  });

  it("deletes a song from its menu at once", async () => {
    await menuEntry("开场", "删除");
    await row("开场").waitFor({ state: "detached" });
    assert.deepEqual(await rowTitles(), ["敬酒"]);
  });

  it("sets a segment in the editor and playback stops at its end", async () => {
    await menuEntry("敬酒", "区间播放");
    const editor = page.getByRole("dialog", { name: "区间播放" });
    await editor.locator(".seg-canvas").waitFor();
    const startFields = editor.locator(".seg-row").nth(0).locator("input");
    const endFields = editor.locator(".seg-row").nth(1).locator("input");
    await startFields.nth(1).fill("1");
    await endFields.nth(1).fill("2");
    await endFields.nth(1).press("Enter");
    assert.equal(
      await editor.locator(".seg-length").textContent(),
      "区间时长：00:01",
    );
    await editor.getByRole("button", { name: "确定" }).click();
    await row("敬酒").getByText("区间 00:01–00:02").waitFor();
    const [song] = (await readTable(page, "songs")).filter(
      (s) => s.title === "敬酒",
    );
    assert.deepEqual(
      [song.segment_start_ms, song.segment_end_ms],
      [1000, 2000],
    );

    await row("敬酒").locator(".song-title").click();
    await page.locator('.pb-play[aria-pressed="true"]').waitFor();
    const seen = [];
    while (
      (await page.locator(".pb-play").getAttribute("aria-pressed")) === "true"
    ) {
      seen.push(
        parseFloat(
          await page.locator(".pb-thumb").evaluate((e) => e.style.left),
        ),
      );
      assert.ok(seen.length < 100, "playback ran past the segment's end");
      await page.waitForTimeout(50);
    }
    assert.ok(
      seen.length > 0 && seen.every(Number.isFinite),
      `positions seen while playing: ${JSON.stringify(seen)}`,
    );
    assert.ok(
      Math.max(...seen) <= (2000 / 6000) * 100 + 2,
      `position ran to ${Math.max(...seen)} %`,
    );
  });

  it("under the lock offers no rename", async () => {
    await view().getByRole("button", { name: "锁定歌单" }).click();
    await toast("歌单已锁定，现场防误触已开启");
    await view()
      .getByText(
        "歌单已锁定：增删改与排序已禁用，仅可播放。再次点击「锁定歌单」解锁。",
      )
      .waitFor();
    await row("敬酒").click({ button: "right" });
    const rename = page
      .locator(".ctx-menu")
      .getByRole("menuitem", { name: "重命名", exact: true });
    assert.equal(await rename.isDisabled(), true);
    await page.keyboard.press("Escape");
    assert.deepEqual(await rowTitles(), ["敬酒"]);
    assert.deepEqual(errors, []);
  });
});
