// A host books a wedding with the couple's details, finds it on the calendar and in the
// upcoming list, opens its sheet, attaches a photo and a drawing, exports the schedule, and a
// second device sees the booking after synchronisation.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { repoRoot } from "./support/browser.mjs";
import { routeToCloud } from "./support/cloud.mjs";
import { startBench } from "./support/pageBench.mjs";
import { signInThroughPage } from "./support/signIn.mjs";
import { backdropCoversWindow } from "./support/backdrop.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);
// Would run in the page's origin if it were opened there.
const SVG = Buffer.from(
  '<svg xmlns="http://www.w3.org/2000/svg"><script>window.opener.pwned = 1</script></svg>',
);

let bench;

before(async () => {
  bench = await startBench();
});

after(() => bench?.close());

async function device(phone, viewport = { width: 1280, height: 800 }) {
  const context = await bench.newContext({
    viewport,
    acceptDownloads: true,
  });
  await routeToCloud(context, bench.cloud);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await signInThroughPage(page, bench.pages.url, bench.cloud, phone);
  await page.locator("#workbench").waitFor();
  return { context, page, errors };
}

function localToday() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

test("book, find, attach, export and see the booking on a second device", async () => {
  const phone = "13800004444";
  const today = localToday();
  const { page, errors } = await device(phone);
  await page.locator(".fn-card", { hasText: "档期管理" }).click();
  await page.getByText("暂无即将到来的档期").waitFor();

  await page.getByRole("button", { name: "新建档期" }).click();
  const editor = page.getByRole("dialog", { name: "新建档期" });
  await editor
    .getByPlaceholder("如：陈先生 & 林小姐 婚礼")
    .fill("陈先生 & 林小姐 婚礼");
  await editor.getByLabel("新郎").fill("陈一");
  await editor.getByLabel("新娘").fill("林二");
  await editor.getByPlaceholder("新人 / 督导联系电话").fill("+86 13900000000");
  await editor.getByLabel("场地").fill("=海景厅");
  await editor.getByLabel("督导").fill("老王");
  await editor.getByRole("button", { name: "保存" }).click();
  await page.locator(".toast", { hasText: "档期已创建" }).waitFor();

  const cell = page.locator(`.cal-cell[data-date="${today}"]`);
  await cell
    .locator(".cal-entry", { hasText: "陈先生 & 林小姐 婚礼" })
    .waitFor();
  const upcoming = page.locator(".upcoming-item", {
    hasText: "陈先生 & 林小姐 婚礼",
  });
  assert.match(await upcoming.textContent(), /晚宴待定.*11:58 · =海景厅/);

  await mkdir(join(repoRoot, "tests/artifacts"), { recursive: true });
  await page.screenshot({
    path: join(repoRoot, "tests/artifacts/schedule-month.png"),
  });
  await upcoming.click();
  const sheet = page.locator(".event-detail");
  assert.equal(await sheet.locator("h2").textContent(), "陈先生 & 林小姐 婚礼");
  assert.equal(
    await sheet.locator(".detail-fact").nth(1).textContent(),
    "+86 13900000000",
  );
  assert.deepEqual(await sheet.locator(".detail-line span").allTextContents(), [
    "督导",
    "老王",
  ]);

  await sheet.locator('input[type="file"]').setInputFiles([
    { name: "合同.png", mimeType: "image/png", buffer: PNG },
    { name: "平面图.svg", mimeType: "image/svg+xml", buffer: SVG },
  ]);
  await page.locator(".toast", { hasText: "已添加 2 个附件" }).waitFor();
  assert.equal(
    await sheet.locator(".attachments-count").textContent(),
    "2 / 20",
  );

  await page.screenshot({
    path: join(repoRoot, "tests/artifacts/schedule-event.png"),
  });
  const pngRow = sheet.locator(".attachment-row", { hasText: "合同.png" });
  const [popup] = await Promise.all([
    page.context().waitForEvent("page"),
    pngRow.getByRole("button", { name: "查看" }).click(),
  ]);
  await popup.waitForLoadState();
  assert.match(popup.url(), /^blob:/);
  await popup.close();

  const svgRow = sheet.locator(".attachment-row", { hasText: "平面图.svg" });
  let opened = false;
  page.context().once("page", () => (opened = true));
  const [svgDownload] = await Promise.all([
    page.waitForEvent("download"),
    svgRow.getByRole("button", { name: "查看" }).click(),
  ]);
  assert.equal(svgDownload.suggestedFilename(), "平面图.svg");
  assert.deepEqual(await readFile(await svgDownload.path()), SVG);
  assert.equal(opened, false);
  assert.equal(await page.evaluate(() => window.pwned), undefined);

  await sheet.getByRole("button", { name: "返回", exact: true }).click();
  const [csv] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "导出 CSV" }).click(),
  ]);
  assert.equal(csv.suggestedFilename(), `档期表-${today}.csv`);
  const bytes = await readFile(await csv.path());
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.deepEqual(bytes.toString("utf8").slice(1).split("\r\n"), [
    '"标题","日期","时间","状态","场地","新郎","新娘","电话","备注"',
    `"陈先生 & 林小姐 婚礼","${today}","11:58","待定","'=海景厅","陈一","林二","+86 13900000000",""`,
  ]);
  await page
    .locator(".toast", { hasText: "已导出 1 条档期（CSV，Excel 可直接打开）" })
    .waitFor();

  await page.locator(".sync-badge").click();
  await page.locator(".toast", { hasText: /同步完成/ }).waitFor();

  const second = await device(phone);
  await second.page.locator(".fn-card", { hasText: "档期管理" }).click();
  await second.page
    .locator(`.cal-cell[data-date="${today}"] .cal-entry`, {
      hasText: "陈先生 & 林小姐 婚礼",
    })
    .waitFor();
  await second.page
    .locator(".upcoming-item", { hasText: "陈先生 & 林小姐 婚礼" })
    .click();
  await second.page.locator(".event-detail .attachments-empty").waitFor();
  assert.deepEqual(errors, []);
  assert.deepEqual(second.errors, []);
});

test("a schedule taller than the window scrolls in the content area's place and its editor still covers the window", async () => {
  const { context, page, errors } = await device("13800004445", {
    width: 1280,
    height: 600,
  });
  await page.locator(".fn-card", { hasText: "档期管理" }).click();
  await page.locator(".history-head").click();
  await page.locator(".history-search").waitFor();
  const scrolled = () =>
    page.evaluate(() => {
      const view = document.querySelector(".schedule-view");
      const area = document.querySelector(".content-area");
      const over = (e) => e.scrollHeight > e.clientHeight;
      return { view: over(view), area: over(area) };
    });
  // One scrollbar, the view's own: the content area around it has nothing to scroll.
  assert.deepEqual(await scrolled(), { view: true, area: false });
  await page.evaluate(() => {
    const view = document.querySelector(".schedule-view");
    view.scrollTop = view.scrollHeight;
  });
  const bottom = await page
    .locator(".schedule-view .history")
    .evaluate((e) => e.getBoundingClientRect().bottom);
  assert.ok(bottom <= 600, `the history card ends at ${bottom}`);

  await page.getByRole("button", { name: "新建档期" }).click();
  await page.getByRole("dialog", { name: "新建档期" }).waitFor();
  assert.equal(await backdropCoversWindow(page), true);
  assert.deepEqual(errors, []);
  await context.close();
});
