// What a host meets in the workbench on the day, in a browser: the show's keys after a choice
// in a list, a segment typed and counted, a busy day listed in order and reached whole, files
// not attached named, the song menu under the lock and the meters after a take.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import {
  frameStore,
  openFramePage,
  waitForFrameStore,
} from "./support/framePage.mjs";
import { startPageBench } from "./support/pageBench.mjs";
import { monoWav16 } from "./support/wav.mjs";

let bench, page, errors;

const tone = [
  ...monoWav16(8000, 8000 * 30, (i) => Math.round(9000 * Math.sin(i / 3))),
];
const today = new Date(Date.now() - new Date().getTimezoneOffset() * 60000)
  .toISOString()
  .slice(0, 10);

before(async () => {
  bench = await startPageBench("frame", {
    browserArgs: [
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
    ],
  });
  let context;
  ({ context, page, errors } = await openFramePage(bench, "13800058058"));
  await context.grantPermissions(["microphone"]);
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.evaluate(async () => {
    const { store } = window.frameHarness;
    await store.getState().createPlaylist("婚礼进行曲");
    store.getState().setActivePlaylist(store.getState().playlists[0].id);
  });
  await page.evaluate(
    (bytes) =>
      window.frameHarness.importFiles(
        ["入场曲", "敬酒"].map((name) => ({
          name: `${name}.wav`,
          type: "audio/wav",
          bytes,
        })),
      ),
    tone,
  );
  // Four bookings of one day, made in an order that is not the day's.
  await frameStore(
    page,
    async (s, day) => {
      for (const [title, event_time] of [
        ["婚礼 C", "17:00"],
        ["婚礼 A", "09:15"],
        ["婚礼 D", "18:30"],
        ["婚礼 B", "11:30"],
      ])
        await s.createEvent({ title, event_date: day, event_time });
    },
    today,
  );
});

after(() => bench?.close());

const card = (label) => page.locator(".fn-card", { hasText: label }).click();
const toast = (text) => page.locator(".toast", { hasText: text }).waitFor();
const row = (title) =>
  page.locator("[data-view=music] [data-drag-id]", { hasText: title });

test("after a loop mode is chosen the show's keys still act; only the list's arrows stay with it", async () => {
  await card("音乐播放");
  const loop = page.locator("[data-view=music] select");
  await loop.selectOption("list_loop");
  await loop.focus();
  await page.keyboard.press("Space");
  await waitForFrameStore(page, (s) => s.playing);
  await page.keyboard.press("Space");
  await waitForFrameStore(page, (s) => !s.playing);
  const volume = await frameStore(page, (s) => s.volume);
  await page.keyboard.press("KeyM");
  await waitForFrameStore(page, (s) => s.volume === 0);
  await page.keyboard.press("KeyM");
  await page.keyboard.press("Control+KeyL");
  await waitForFrameStore(page, (s) => s.locked);
  await page.keyboard.press("Control+KeyL");
  await waitForFrameStore(page, (s) => !s.locked);
  // An arrow moves the choice and leaves the volume alone. The lock disables the list, and the
  // store is unlocked before the page has drawn it enabled again: focus waits for that.
  await page.locator("[data-view=music] select:enabled").focus();
  await page.keyboard.press("ArrowDown");
  await waitForFrameStore(
    page,
    (s) => s.playlists[0].loop_mode === "single_loop",
  );
  assert.equal(await frameStore(page, (s) => s.volume), volume);
});

test("Space on the recording view's focused start button starts the take, never the music", async () => {
  await card("控台录音");
  const start = page
    .locator(".rec-view")
    .getByRole("button", { name: "开始录音", exact: true });
  await start.focus();
  await page.keyboard.press("Space");
  await toast("开始录音 · 48kHz / 24bit / 立体声");
  assert.equal(await frameStore(page, (s) => s.playing), false);
  // The meters show the take, then fall to no level when it ends.
  const lit = () =>
    page.locator(".rec-meter").evaluate((canvas) => {
      const g = canvas.getContext("2d");
      // The middle of the first segment of the left bar.
      return g.getImageData(14, 12, 1, 1).data[3] > 0;
    });
  await page.waitForFunction(() => {
    const g = document.querySelector(".rec-meter").getContext("2d");
    return g.getImageData(14, 12, 1, 1).data[3] > 0;
  });
  await page
    .locator(".rec-view")
    .getByRole("button", { name: "停止并保存", exact: true })
    .click();
  await toast("已保存「录音-");
  await page.getByText("空闲").waitFor();
  assert.equal(await lit(), false);
});

test("a typed segment end is taken on Enter, and the clock counts within the segment", async () => {
  await card("音乐播放");
  await row("敬酒").click({ button: "right" });
  await page
    .locator(".ctx-menu")
    .getByRole("menuitem", { name: "区间播放", exact: true })
    .click();
  const editor = page.getByRole("dialog", { name: "区间播放" });
  await editor.locator(".seg-canvas").waitFor();
  const [start, end] = [0, 1].map((i) =>
    editor.locator(".seg-row").nth(i).locator("input"),
  );
  await start.nth(1).fill("5");
  await end.nth(0).fill("0");
  await end.nth(1).fill("2");
  assert.equal(await end.nth(1).inputValue(), "2");
  await end.nth(1).fill("20");
  assert.equal(await end.nth(1).inputValue(), "20");
  await end.nth(1).press("Enter");
  assert.equal(
    await editor.locator(".seg-length").textContent(),
    "区间时长：00:15",
  );
  await end.nth(1).fill("45");
  await end.nth(1).press("Escape");
  assert.equal(await end.nth(1).inputValue(), "20");
  await editor.getByRole("button", { name: "确定" }).click();
  await row("敬酒").getByText("区间 00:05–00:20").waitFor();

  await row("敬酒").locator(".song-title").click();
  await waitForFrameStore(page, (s) => s.playing);
  const times = page.locator(".player-bar .pb-time");
  await page.waitForFunction(
    () =>
      document.querySelectorAll(".player-bar .pb-time")[0]?.textContent ===
      "00:01",
  );
  assert.equal(await times.nth(1).textContent(), "00:15");
  await frameStore(page, (s) => s.stopPlay());
});

test("a busy day is listed by time everywhere, and +1 场 opens its fourth booking", async () => {
  await card("档期管理");
  assert.deepEqual(await page.locator(".upcoming-item b").allTextContents(), [
    "婚礼 A",
    "婚礼 B",
    "婚礼 C",
    "婚礼 D",
  ]);
  const cell = page.locator(`.cal-cell[data-date="${today}"]`);
  assert.deepEqual(await cell.locator(".cal-entry").allTextContents(), [
    "晚婚礼 A",
    "晚婚礼 B",
    "晚婚礼 C",
  ]);
  await cell.getByRole("button", { name: "+1 场" }).click();
  assert.equal(await page.getByRole("dialog", { name: "新建档期" }).count(), 0);
  await page
    .locator(".cal-more-list .cal-entry", { hasText: "婚礼 D" })
    .click();
  await page.locator(".event-detail h2", { hasText: "婚礼 D" }).waitFor();

  await card("档期管理");
  const [csv] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "导出 CSV" }).click(),
  ]);
  const lines = (await readFile(await csv.path(), "utf8")).split("\r\n");
  assert.deepEqual(
    lines.slice(1).map((l) => l.split(",")[0]),
    ['"婚礼 A"', '"婚礼 B"', '"婚礼 C"', '"婚礼 D"'],
  );
});

test("every attachment not added is named with its reason", async () => {
  await card("档期管理");
  await page.locator(".upcoming-item", { hasText: "婚礼 A" }).click();
  const files = Array.from({ length: 22 }, (_, i) => ({
    name: `附件${i + 1}.txt`,
    mimeType: "text/plain",
    buffer: Buffer.from(`第 ${i + 1} 份`),
  }));
  await page.getByTestId("attachment-picker").setInputFiles(files);
  await toast(
    "已添加 20 个附件；单档期附件最多 20 个，「附件21.txt」、「附件22.txt」未添加",
  );
  await page.locator(".attachments-count", { hasText: "20 / 20" }).waitFor();
});

test("under the lock the song menu's changing entries are disabled", async () => {
  await card("音乐播放");
  await frameStore(page, (s) => s.locked || s.toggleLock());
  await row("入场曲").click({ button: "right" });
  const menu = page.locator(".ctx-menu");
  for (const [entry, disabled] of [
    ["重命名", true],
    ["还原重命名", true],
    ["删除", true],
    ["收藏到", false],
    ["区间播放", false],
  ]) {
    const item = menu.getByRole("menuitem", { name: entry, exact: true });
    assert.equal(await item.isDisabled(), disabled, entry);
  }
  await menu.getByRole("menuitem", { name: "收藏到", exact: true }).hover();
  await page.mouse.move(2, 2);
  await menu.waitFor({ state: "detached" });
  await frameStore(page, (s) => s.locked && s.toggleLock());
  assert.deepEqual(errors, []);
});
