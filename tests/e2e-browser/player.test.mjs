// The player bar in the built app against a real lumaro-cloud: songs pushed by another device
// of the account play from the bar, seek on its waveform, stop at a segment's end, and take
// fades set for the whole playlist from the playlist menu.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { repoRoot } from "./support/browser.mjs";
import { routeToCloud } from "./support/cloud.mjs";
import { signInOtherDevice } from "./support/otherDevice.mjs";
import { startBench } from "./support/pageBench.mjs";
import { readTable } from "./support/pageDb.mjs";
import { signInThroughPage } from "./support/signIn.mjs";
import { monoWav16 } from "./support/wav.mjs";

const PHONE = "13800004444";
const RATE = 8000;
const SECONDS = 6;

function toneWav(frequency) {
  return monoWav16(RATE, RATE * SECONDS, (i) =>
    Math.round(9000 * Math.sin((2 * Math.PI * frequency * i) / RATE)),
  );
}

/** The songs as the page's database holds them, in play order. */
async function storedSongs(page) {
  return (await readTable(page, "songs")).sort(
    (a, b) => a.sort_order - b.sort_order,
  );
}

describe("the player bar against lumaro-cloud", () => {
  let bench, page, errors;
  const bar = () => page.locator(".player-bar");
  const playButton = () => bar().locator(".pb-play");
  const thumbPercent = async () =>
    parseFloat(
      await bar()
        .locator(".pb-thumb")
        .evaluate((e) => e.style.left),
    );

  before(async () => {
    bench = await startBench();
    const other = await signInOtherDevice(bench.cloud, PHONE);
    await other.createPlaylist({ id: "pl-show", name: "婚礼歌单" }, [
      {
        id: "s-open",
        title: "开场",
        duration_ms: SECONDS * 1000,
        wav: toneWav(440),
      },
      {
        id: "s-toast",
        title: "敬酒",
        artist: "乐队",
        duration_ms: SECONDS * 1000,
        segment_start_ms: 1000,
        segment_end_ms: 2500,
        play_mode: "stop_after",
        wav: toneWav(660),
      },
    ]);
    const context = await bench.newContext({
      viewport: { width: 1024, height: 640 },
    });
    await routeToCloud(context, bench.cloud);
    page = await context.newPage();
    await mkdir(join(repoRoot, "tests/artifacts"), { recursive: true });
    errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    await signInThroughPage(page, bench.pages.url, bench.cloud, PHONE);
    await page
      .locator(".side-playlists .side-item", { hasText: "婚礼歌单" })
      .click();
  });

  after(() => bench?.close());

  it("plays the first song from the bar and seeks where the waveform is clicked", async () => {
    assert.equal(await bar().locator(".pb-title").textContent(), "未在播放");
    await playButton().click();
    await bar().locator(".pb-title", { hasText: "开场" }).waitFor();
    await bar().locator('.pb-play[aria-pressed="true"]').waitFor();
    assert.equal(await bar().locator(".pb-sub").textContent(), "—");
    // A loaded machine may already be a second in when the bar is read.
    const [elapsed, length] = await bar().locator(".pb-time").allTextContents();
    assert.equal(length, "00:06");
    assert.ok(["00:00", "00:01"].includes(elapsed), `elapsed ${elapsed} at the start`);
    await bar().locator(".pb-time", { hasText: "00:01" }).waitFor();

    const wave = bar().locator(".pb-wave");
    const box = await wave.boundingBox();
    await wave.click({ position: { x: box.width * 0.75, y: box.height / 2 } });
    await page.waitForFunction(
      () => parseFloat(document.querySelector(".pb-thumb").style.left) >= 74,
    );
    assert.ok(
      (await thumbPercent()) < 95,
      "the position moved to the click, not the end",
    );
    assert.equal(
      await bar().locator(".pb-time").first().textContent(),
      "00:04",
    );
    await page.screenshot({
      path: join(repoRoot, "tests/artifacts/player-bar.png"),
    });
    assert.deepEqual(errors, []);
  });

  it("plays a song with a segment from its start and stops at its end", async () => {
    await bar().getByTitle("接下来播放").click();
    const rows = page.locator(".pb-upnext-row");
    assert.deepEqual(await rows.locator(".pb-upnext-title").allTextContents(), [
      "开场",
      "敬酒",
    ]);
    await rows.filter({ hasText: "敬酒" }).click();
    await bar().locator(".pb-title", { hasText: "敬酒" }).waitFor();
    // The segment lasts 1.5 s, shown rounded to the nearest second.
    assert.equal(await bar().locator(".pb-time").last().textContent(), "00:02");
    const marker = bar().locator(".pb-segment");
    const [left, width] = await marker.evaluate((e) => [
      parseFloat(e.style.left),
      parseFloat(e.style.width),
    ]);
    assert.ok(
      Math.abs(left - (1000 / 6000) * 100) < 0.01 && width === 25,
      `${left} ${width}`,
    );

    await bar().locator('.pb-play[aria-pressed="true"]').waitFor();
    const seen = [];
    while ((await playButton().getAttribute("aria-pressed")) === "true") {
      seen.push(await thumbPercent());
      assert.ok(seen.length < 100, "playback ran past the segment's end");
      await page.waitForTimeout(50);
    }
    const endPercent = (2500 / 6000) * 100;
    assert.ok(seen.some((p) => p >= (1000 / 6000) * 100 && p < endPercent));
    assert.ok(
      Math.max(...seen) <= endPercent + 2,
      `position ran to ${Math.max(...seen)} %`,
    );
    assert.deepEqual(errors, []);
  });

  it("sets one fade for the whole playlist from the playlist menu", async () => {
    await page
      .locator(".side-playlists .side-item", { hasText: "婚礼歌单" })
      .click({ button: "right" });
    await page.getByRole("menuitem", { name: "整单缓入缓出" }).click();
    const dialog = page.getByRole("dialog", { name: "整单缓入缓出" });
    await dialog.getByText("将覆盖歌单内全部 2 首", { exact: false }).waitFor();
    const sliders = dialog.locator('input[type="range"]');
    await sliders.nth(0).fill("1.5");
    await sliders.nth(1).fill("2");
    await dialog.getByRole("button", { name: "应用到全部" }).click();
    await page
      .locator(".toast", {
        hasText: "已为 2 首设置淡入 1.5s / 淡出 2s（下次播放生效）",
      })
      .waitFor();
    assert.equal(await dialog.count(), 0);
    assert.deepEqual(
      (await storedSongs(page)).map((s) => [
        s.title,
        s.fade_in_ms,
        s.fade_out_ms,
      ]),
      [
        ["开场", 1500, 2000],
        ["敬酒", 1500, 2000],
      ],
    );
    await bar()
      .locator(".pb-loop", { hasText: "顺序播放 ·单曲 ·淡1.5/2.0s" })
      .waitFor();
    assert.deepEqual(errors, []);
  });
});
