// A new user signs in with the code from the service's outbox, signs out, and a second account
// signs in without seeing the first one's data.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { routeToCloud } from "./support/cloud.mjs";
import { startBench } from "./support/pageBench.mjs";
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

async function pushPlaylist(page, name) {
  const token = await page.evaluate(() =>
    localStorage.getItem("pl_access_token"),
  );
  const deviceId = await page.evaluate(() =>
    localStorage.getItem("pl_device_uid"),
  );
  const now = Date.now();
  const response = await fetch(cloud.origin + "/v1/sync/push", {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      Authorization: "Bearer " + token,
      "X-Device-Id": "other-" + deviceId,
      "X-Platform": "web",
      "X-App-Version": "0.2.22",
    },
    body: JSON.stringify({
      cursor: 0,
      ops: [
        {
          op_id: "op-" + now,
          entity_type: "playlist",
          entity_id: "pl-" + now,
          op_type: "create",
          base_version: null,
          payload: {
            id: "pl-" + now,
            name,
            sort_order: 0,
            loop_mode: "sequence",
            p1_mode: 0,
            locked: 0,
            version: 1,
            created_at: now,
            updated_at: now,
          },
        },
      ],
    }),
  });
  const envelope = await response.json();
  assert.equal(envelope.code, 0, JSON.stringify(envelope));
}

async function playlistNames(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open("pellora");
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const all = open.result
            .transaction("playlists")
            .objectStore("playlists")
            .getAll();
          all.onsuccess = () => resolve(all.result.map((p) => p.name));
          all.onerror = () => reject(all.error);
        };
      }),
  );
}

test("two accounts in one page never see each other's data", async () => {
  const context = await bench.newContext();
  await routeToCloud(context, cloud);
  const page = await context.newPage();

  await signIn(page, "13800000001");
  await pushPlaylist(page, "甲的歌单");
  await page.reload();
  await page.locator("#workbench").waitFor();
  await page.waitForFunction(async () => {
    const names = await new Promise((resolve) => {
      const open = indexedDB.open("pellora");
      open.onsuccess = () => {
        const all = open.result
          .transaction("playlists")
          .objectStore("playlists")
          .getAll();
        all.onsuccess = () => resolve(all.result.map((p) => p.name));
      };
    });
    return names.includes("甲的歌单");
  });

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
