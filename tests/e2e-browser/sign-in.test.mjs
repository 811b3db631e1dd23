// A new user signs in with the code from the service's outbox, signs out, and a second account
// signs in without seeing the first one's data.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { routeToCloud } from "./support/cloud.mjs";
import { signInOtherDevice } from "./support/otherDevice.mjs";
import { startBench } from "./support/pageBench.mjs";
import { readTable } from "./support/pageDb.mjs";
import { signInThroughPage } from "./support/signIn.mjs";

let bench, site, cloud;

before(async () => {
  bench = await startBench();
  ({ pages: site, cloud } = bench);
});

after(() => bench?.close());

async function signIn(page, phone) {
  await signInThroughPage(page, site.url, cloud, phone);
  const notice = page.locator(".toast", { hasText: /^已同步 \d+ 条数据$/ });
  await notice.waitFor();
  await page.locator("#workbench").waitFor();
  return notice.textContent();
}

// Another device of the account adds a playlist, so this page must learn of it by pulling.
async function pushPlaylistFromOtherDevice(phone, name) {
  const other = await signInOtherDevice(cloud, phone);
  await other.createPlaylist({ id: "pl-" + Date.now(), name });
}

async function playlistNames(page) {
  return (await readTable(page, "playlists")).map((p) => p.name);
}

async function until(check, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error("condition not met in time");
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

test("two accounts in one page never see each other's data", async () => {
  const context = await bench.newContext();
  await routeToCloud(context, cloud);
  const page = await context.newPage();

  await signIn(page, "13800000001");
  await pushPlaylistFromOtherDevice("13800000001", "甲的歌单");
  await page.reload();
  await page.locator("#workbench").waitFor();
  await until(async () => (await playlistNames(page)).includes("甲的歌单"));

  await page.getByRole("button", { name: "设置", exact: true }).click();
  await page.getByRole("button", { name: "退出登录" }).click();
  await page.getByPlaceholder("11 位手机号").waitFor();
  assert.equal(
    await page.evaluate(() => localStorage.getItem("pl_access_token")),
    null,
  );

  await signIn(page, "13900000002");
  assert.deepEqual(await playlistNames(page), []);

  await context.close();
});
