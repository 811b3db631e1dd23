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

const OTHER_DEVICE = {
  "Content-Type": "application/json",
  "X-Device-Id": "web-other-device",
  "X-Platform": "web",
  "X-App-Version": "0.2.22",
};

async function cloudCall(path, body, token) {
  const headers = token
    ? { ...OTHER_DEVICE, Authorization: "Bearer " + token }
    : OTHER_DEVICE;
  const response = await fetch(cloud.origin + "/v1" + path, {
    method: "POST",
    headers,
    body: JSON.stringify(body),
  });
  const envelope = await response.json();
  assert.equal(envelope.code, 0, JSON.stringify(envelope));
  return envelope.data;
}

// Another device of the account adds a playlist, so this page must learn of it by pulling.
async function pushPlaylistFromOtherDevice(phone, name) {
  await cloudCall("/auth/sms/send", { phone });
  const { access_token: token } = await cloudCall("/auth/sms/login", {
    phone,
    code: await cloud.signInCode(phone),
    device_uid: "web-other-device",
    platform: "web",
    device_name: "test",
  });
  const now = Date.now();
  await cloudCall(
    "/sync/push",
    {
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
    },
    token,
  );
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
          all.onsuccess = () => {
            resolve(all.result.map((p) => p.name));
            open.result.close();
          };
          all.onerror = () => reject(all.error);
        };
      }),
  );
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
