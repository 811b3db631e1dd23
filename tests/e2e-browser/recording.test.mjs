// A host records from Chromium's fake capture device in a plain browser: record, pause,
// stop, see the take, play it, rename it, link it to an event and delete it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { routeToCloud } from "./support/cloud.mjs";
import { startBench } from "./support/pageBench.mjs";
import { signInThroughPage } from "./support/signIn.mjs";

let bench;

before(async () => {
  bench = await startBench(undefined, {
    browserArgs: [
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
    ],
  });
});

after(() => bench?.close());

test("record, pause, stop, play, rename, link and delete a take", async () => {
  const context = await bench.newContext({
    viewport: { width: 1280, height: 800 },
  });
  await context.grantPermissions(["microphone"]);
  await routeToCloud(context, bench.cloud);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await signInThroughPage(page, bench.pages.url, bench.cloud, "13800006666");
  await page.locator("#workbench").waitFor();

  // An event to link the take to, made through the schedule's editor.
  await page.locator(".fn-card", { hasText: "档期管理" }).click();
  await page.getByRole("button", { name: "新建档期" }).click();
  const editor = page.getByRole("dialog", { name: "新建档期" });
  await editor.getByPlaceholder("如：陈先生 & 林小姐 婚礼").fill("周六婚礼");
  await editor.getByRole("button", { name: "保存" }).click();
  await page.locator(".toast", { hasText: "档期已创建" }).waitFor();

  await page.locator(".fn-card", { hasText: "控台录音" }).click();
  const view = page.locator(".rec-view");
  await page
    .getByText("暂无录音。开始第一场录制后，文件保存在本机，不上传服务器。")
    .waitFor();
  await view.getByRole("button", { exact: true, name: "开始录音" }).click();
  await page
    .locator(".toast", { hasText: "开始录音 · 48kHz / 24bit / 立体声" })
    .waitFor();
  await page.getByText("录音中").waitFor();
  // The figures move while recording.
  await page.waitForFunction(() => {
    const t = document.querySelector(".rec-figures")?.textContent ?? "";
    return /^00:0[1-9]/.test(t);
  });
  await view.getByRole("button", { exact: true, name: "暂停" }).click();
  await page.getByText("已暂停").waitFor();
  const paused = await page.locator(".rec-figures").textContent();
  await page.waitForTimeout(600);
  assert.equal(await page.locator(".rec-figures").textContent(), paused);
  await view.getByRole("button", { exact: true, name: "继续" }).click();
  await view.getByRole("button", { exact: true, name: "停止并保存" }).click();
  await page
    .locator(".toast", { hasText: /^已保存「录音-\d{4}-\d{4}」/ })
    .waitFor();
  await page.getByText("录音文件（1）").waitFor();
  const details = await page.locator(".rec-take small").textContent();
  assert.match(details, /^00:0\d · \d+\.\d MB · 48kHz\/24bit\/立声道 · /);

  // The stored take is a WAV file whose header matches what was recorded.
  const header = await page.evaluate(async () => {
    const db = await new Promise((resolve, reject) => {
      const open = indexedDB.open("pellora");
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
    const rows = await new Promise((resolve) => {
      const req = db
        .transaction("recordings")
        .objectStore("recordings")
        .getAll();
      req.onsuccess = () => resolve(req.result);
    });
    const blob = rows[0].blob;
    const v = new DataView(await blob.slice(0, 44).arrayBuffer());
    return {
      channels: v.getUint16(22, true),
      rate: v.getUint32(24, true),
      bits: v.getUint16(34, true),
      data: v.getUint32(40, true),
      size: blob.size,
    };
  });
  assert.deepEqual(
    { channels: header.channels, rate: header.rate, bits: header.bits },
    { channels: 2, rate: 48000, bits: 24 },
  );
  assert.equal(header.data, header.size - 44);
  assert.ok(header.data > 48000 * 6, `only ${header.data} bytes recorded`);

  await view.getByRole("button", { exact: true, name: "播放" }).click();
  await view.getByRole("button", { exact: true, name: "停止" }).waitFor();
  await view.getByRole("button", { exact: true, name: "停止" }).click();
  await view.getByRole("button", { exact: true, name: "播放" }).waitFor();

  await view.getByRole("button", { exact: true, name: "改名" }).click();
  const prompt = page.getByRole("dialog", { name: "重命名录音" });
  await prompt.getByRole("textbox").fill("  开场致辞  ");
  await prompt.getByRole("button", { name: "确定" }).click();
  await page.locator(".rec-take-name", { hasText: /^开场致辞$/ }).waitFor();

  await page.locator(".rec-event").selectOption({ label: "周六婚礼" });
  await view.getByRole("button", { exact: true, name: "档" }).click();
  await page.waitForFunction(() => !document.querySelector(".rec-view"));
  await page.locator(".fn-card", { hasText: "控台录音" }).click();
  assert.equal(
    await page
      .locator(".rec-event")
      .evaluate((s) => s.selectedOptions[0].textContent),
    "周六婚礼",
  );

  await view.getByRole("button", { exact: true, name: "删除" }).click();
  const confirm = page.getByRole("dialog", { name: "删除录音" });
  await confirm.getByRole("button", { name: "删除" }).click();
  await page.locator(".toast", { hasText: "已删除" }).waitFor();
  await page.getByText("录音文件（0）").waitFor();
  assert.deepEqual(errors, []);
});

test("a double press on start opens one input, and leaving the view closes it", async () => {
  const context = await bench.newContext({
    viewport: { width: 1280, height: 800 },
  });
  await context.grantPermissions(["microphone"]);
  await routeToCloud(context, bench.cloud);
  // Every stream the page opens, to see which are still live.
  await context.addInitScript(() => {
    const streams = [];
    window.__streams = streams;
    const open = navigator.mediaDevices.getUserMedia.bind(
      navigator.mediaDevices,
    );
    navigator.mediaDevices.getUserMedia = async (constraints) => {
      const stream = await open(constraints);
      streams.push(stream);
      return stream;
    };
  });
  const page = await context.newPage();
  await signInThroughPage(page, bench.pages.url, bench.cloud, "13800006667");
  await page.locator("#workbench").waitFor();
  await page.locator(".fn-card", { hasText: "控台录音" }).click();
  const view = page.locator(".rec-view");
  await view.getByRole("button", { exact: true, name: "开始录音" }).dblclick();
  await page.getByText("录音中").waitFor();
  const live = () =>
    page.evaluate(
      () =>
        window.__streams.filter((s) =>
          s.getTracks().some((t) => t.readyState === "live"),
        ).length,
    );
  assert.equal(await page.evaluate(() => window.__streams.length), 1);
  // A double press's second press landing late, on the pause that took start's place.
  const pause = await view
    .getByRole("button", { exact: true, name: "暂停" })
    .boundingBox();
  await page.mouse.move(pause.x + pause.width / 2, pause.y + pause.height / 2);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  assert.equal(
    (await page.locator(".rec-status").textContent()).trim(),
    "录音中",
  );
  await view.getByRole("button", { exact: true, name: "停止并保存" }).click();
  await page.getByText("录音文件（1）").waitFor();
  assert.equal(await live(), 0);

  await view.getByRole("button", { exact: true, name: "开始录音" }).dblclick();
  await page.getByText("录音中").waitFor();
  await page.locator(".fn-card", { hasText: "档期管理" }).click();
  await page.waitForFunction(() => !document.querySelector(".rec-view"));
  await page.waitForFunction(() =>
    window.__streams.every((s) =>
      s.getTracks().every((t) => t.readyState === "ended"),
    ),
  );
  assert.equal(await page.evaluate(() => window.__streams.length), 2);
  await context.close();
});
