// A new user signs in against the real service, finds the workbench, switches views and edits
// the nickname, which is still there after a reload.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { repoRoot } from "./support/browser.mjs";
import { routeToCloud } from "./support/cloud.mjs";
import { startBench } from "./support/pageBench.mjs";
import { signInThroughPage } from "./support/signIn.mjs";

const CARDS = [
  "音乐播放",
  "档期管理",
  "现场执行",
  "台词管理",
  "控台录音",
  "格式转换",
  "人声消除",
  "音乐剪辑",
];

let bench, site, cloud;

before(async () => {
  bench = await startBench();
  ({ pages: site, cloud } = bench);
});

after(() => bench?.close());

async function signIn(page, phone) {
  await signInThroughPage(page, site.url, cloud, phone);
  await page.locator("#workbench").waitFor();
}

test("the workbench after sign-in: cards, sidebar, views and the profile dialog", async () => {
  const context = await bench.newContext({
    viewport: { width: 1280, height: 800 },
  });
  await routeToCloud(context, cloud);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await signIn(page, "13800002222");

  assert.equal(await page.title(), "Lumaro · 婚礼主持人的全功能辅助工具");
  assert.deepEqual(
    await page.locator(".fn-card .fn-label").allTextContents(),
    CARDS,
  );
  const sidebar = page.locator(".sidebar");
  assert.equal(await sidebar.locator(".brand-text b").textContent(), "Lumaro");
  assert.equal(
    await sidebar.locator(".account-name").textContent(),
    "用户2222",
  );
  // A new account already holds the seeded script categories, which count against its space.
  assert.equal(
    await sidebar.locator(".account-usage").textContent(),
    "云空间1 KB / 5.00 GB",
  );
  await sidebar.getByText("暂无歌单，点右上 + 新建").waitFor();
  await sidebar.locator(".sync-badge").waitFor();

  await page.locator(".fn-card", { hasText: "档期管理" }).click();
  assert.match(
    await page.locator(".content-area .schedule-month").textContent(),
    /^\d{4} 年 \d{1,2} 月$/,
  );
  assert.equal(
    await page.locator(".fn-card.active .fn-label").textContent(),
    "档期管理",
  );
  await sidebar.getByRole("button", { name: "设置" }).click();
  await page
    .locator(".content-area")
    .getByRole("button", { name: "退出登录" })
    .waitFor();
  assert.equal(await page.locator(".fn-card.active").count(), 0);
  await page.locator(".fn-card", { hasText: "音乐播放" }).click();

  await sidebar.locator(".account-card").click();
  const nickname = page.getByPlaceholder("昵称（1-20 字）");
  assert.equal(await nickname.inputValue(), "用户2222");
  await nickname.fill("  小林主持  ");
  await page.getByRole("button", { name: "保存", exact: true }).click();
  await page.locator(".toast", { hasText: "资料已更新" }).waitFor();
  assert.equal(await page.locator(".profile-card").count(), 0);
  assert.equal(
    await sidebar.locator(".account-name").textContent(),
    "小林主持",
  );

  await mkdir(join(repoRoot, "tests/artifacts"), { recursive: true });
  await page.screenshot({
    path: join(repoRoot, "tests/artifacts/frame-workbench.png"),
  });

  await page.reload();
  await page.locator("#workbench").waitFor();
  await page.locator(".account-name", { hasText: "小林主持" }).waitFor();
  assert.equal(await page.locator(".account-avatar").textContent(), "小");
  assert.deepEqual(errors, []);
  await context.close();
});
