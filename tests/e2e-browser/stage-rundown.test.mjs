// The running-order view against a real lumaro-cloud: a run-down made from a template, items
// ticked done with the progress following, a linked song played from its item, and the run-down
// with its items on a second device after synchronisation, where the done marks do not follow.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { routeToCloud } from "./support/cloud.mjs";
import { startPageBench } from "./support/pageBench.mjs";
import { monoWav16 } from "./support/wav.mjs";
import { backdropCoversWindow } from "./support/backdrop.mjs";

const PHONE = "13700137000";
const tone = monoWav16(8000, 16000, (i) => Math.round(9000 * Math.sin(i / 3)));

let bench;

before(async () => {
  bench = await startPageBench("views");
});

after(() => bench?.close());

async function openDevice(phone = PHONE) {
  const context = await bench.newContext({
    viewport: { width: 1366, height: 900 },
  });
  await routeToCloud(context, bench.cloud);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await page.goto(bench.pages.url + "/views.html");
  await page.waitForFunction(() => window.viewHarness !== undefined);
  await page.evaluate((phone) => window.viewHarness.api.sendSms(phone), phone);
  const code = await bench.cloud.signInCode(phone);
  await page.evaluate(
    ([phone, code]) => window.viewHarness.store.getState().login(phone, code),
    [phone, code],
  );
  return { page, errors };
}

const progress = (page) => page.locator(".stage-progress-text").textContent();
const row = (page, title) => page.locator(".stage-row", { hasText: title });

/** Synchronises until nothing is left in the queue. */
const syncUntilEmpty = (page) =>
  page.waitForFunction(async () => {
    const { store } = window.viewHarness;
    await store.getState().syncNow();
    return store.getState().pendingOps === 0;
  });

async function applyTemplate(page, name) {
  await page.getByRole("button", { name: "从模板新增" }).click();
  const picker = page.getByRole("dialog", { name: "从模板新增流程单" });
  await picker
    .locator(".stage-tpl-card", { hasText: name })
    .getByRole("button", { name: "套用此模板" })
    .click();
  await picker.waitFor({ state: "detached" });
}

test("a run-down from a template, run on site and found on a second device", async () => {
  const first = await openDevice();
  const page = first.page;
  await page.evaluate(() =>
    window.viewHarness.store.getState().createPlaylist("仪式"),
  );
  await page.evaluate(
    (bytes) =>
      window.viewHarness.importFiles([
        { name: "入场曲.wav", type: "audio/wav", bytes },
      ]),
    [...tone],
  );
  await page.evaluate(() => window.viewHarness.mount("stage"));

  await page.getByText("还没有流程单").waitFor();
  await applyTemplate(page, "答谢宴流程");
  assert.equal(
    await page.locator(".stage-tab.active").textContent(),
    "答谢宴流程",
  );
  assert.equal(await page.locator(".stage-row").count(), 8);
  assert.equal(await progress(page), "0/8 环节 · 0%");
  assert.match(await row(page, "司仪开场致谢").textContent(), /3min · 司仪/);

  // Link the song to the third item in edit mode.
  await page.getByRole("button", { name: "编辑" }).click();
  await page
    .locator(".stage-row[data-drag-id] >> nth=2")
    .click({ position: { x: 60, y: 12 } });
  // The pickers open inside the scrolled columns and still cover the whole window.
  await page.getByRole("button", { name: "关联已有" }).click();
  assert.equal(await backdropCoversWindow(page), true, "the script picker");
  await page.getByRole("dialog").getByRole("button", { name: "关闭" }).click();
  await page.getByRole("button", { name: "选歌" }).click();
  assert.equal(await backdropCoversWindow(page), true, "the song picker");
  await page.getByRole("button", { name: /入场曲/ }).click();
  await page.getByText("本环节未配歌").waitFor({ state: "detached" });
  await page.getByRole("button", { name: "保存" }).click();
  await page.locator(".toast", { hasText: "已保存" }).waitFor();

  for (const title of ["宾客入场", "司仪开场致谢"]) {
    await row(page, title).getByTitle("标记完成").click();
  }
  assert.equal(await progress(page), "2/8 环节 · 25%");

  await row(page, "新人入场").click();
  assert.equal(
    await page.locator(".stage-current-title").textContent(),
    "新人入场",
  );
  await page.waitForFunction(() => window.viewHarness.store.getState().playing);
  const playing = await page.evaluate(() => {
    const s = window.viewHarness.store.getState();
    return s.songs.find((song) => song.id === s.currentSongId)?.title;
  });
  assert.equal(playing, "入场曲");
  await page.getByRole("button", { name: "暂停" }).waitFor();
  assert.equal(
    await progress(page),
    "2/8 环节 · 25%",
    "a click does not tick an item done",
  );

  await syncUntilEmpty(page);

  const second = await openDevice();
  await second.page.evaluate(() => window.viewHarness.mount("stage"));
  assert.equal(
    await second.page.locator(".stage-tab.active").textContent(),
    "答谢宴流程",
  );
  const titles = await second.page
    .locator(".stage-row-title")
    .allTextContents();
  assert.deepEqual(titles, [
    "宾客入场",
    "司仪开场致谢",
    "新人入场",
    "答谢致辞（双方父母）",
    "婚礼影像回顾放映",
    "敬酒答谢",
    "互动抽奖",
    "温情收尾·送宾",
  ]);
  assert.equal(
    await row(second.page, "新人入场").locator(".stage-mark").count(),
    1,
  );
  assert.equal(await progress(second.page), "0/8 环节 · 0%");
  assert.deepEqual([...first.errors, ...second.errors], []);
});

test("an item renamed, synced, then given a memo stays one item and its memo reaches a second device", async () => {
  const phone = "13700137009";
  const first = await openDevice(phone);
  const page = first.page;
  await page.evaluate(() => window.viewHarness.mount("stage"));
  await page.getByText("还没有流程单").waitFor();
  await applyTemplate(page, "答谢宴流程");
  await page.getByRole("button", { name: "编辑" }).click();
  await page
    .getByRole("textbox", { name: "环节名称" })
    .first()
    .fill("嘉宾签到入场");
  await page.getByRole("button", { name: "保存" }).click();
  await page.locator(".toast", { hasText: "已保存" }).waitFor();
  await syncUntilEmpty(page);

  await row(page, "嘉宾签到入场").click();
  await page.locator(".stage-memo-field").fill("确认戒指在伴郎处");
  await page.waitForFunction(() =>
    window.viewHarness.store
      .getState()
      .rundownItems.some((item) => item.memo === "确认戒指在伴郎处"),
  );
  await syncUntilEmpty(page);
  const titles = await page.locator(".stage-row-title").allTextContents();
  assert.equal(titles.length, 8, titles.join(" | "));
  assert.equal(titles[0], "嘉宾签到入场");
  assert.ok(!titles.some((title) => title.includes("（冲突副本 · 待处理）")));
  assert.equal(await progress(page), "0/8 环节 · 0%");

  const second = await openDevice(phone);
  const items = await second.page.evaluate(() =>
    window.viewHarness.store
      .getState()
      .rundownItems.map((item) => [item.title, item.memo ?? ""]),
  );
  assert.equal(items.length, 8);
  assert.deepEqual(
    items.find(([title]) => title === "嘉宾签到入场"),
    ["嘉宾签到入场", "确认戒指在伴郎处"],
  );
  assert.deepEqual([...first.errors, ...second.errors], []);
});
