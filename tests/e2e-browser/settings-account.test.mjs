// The settings view's cloud-facing sections against a real lumaro-cloud: the data snapshot
// download, signing another device out, a custom brand in the sidebar after a reload, crash
// records reaching the service, signing out with changes still on this device, and a new device
// playing every song after the cloud space was emptied.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";
import { deflateSync } from "node:zlib";
import {
  frameStore,
  openFramePage,
  waitForFrameStore,
} from "./support/framePage.mjs";
import { PAGE_API_ORIGIN } from "./support/cloud.mjs";
import { signInOtherDevice } from "./support/otherDevice.mjs";
import { startPageBench } from "./support/pageBench.mjs";
import { monoWav16 } from "./support/wav.mjs";

const run = promisify(execFile);
let bench;

before(async () => {
  bench = await startPageBench("frame");
});

after(() => bench?.close());

async function openSettings(page) {
  await page.locator(".sidebar").getByRole("button", { name: "设置" }).click();
  await page.locator(".settings-view").waitFor();
}

const section = (page, name) => page.locator(`[data-section="${name}"]`);

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

/** A solid 8 x 8 PNG. */
function tinyPng() {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(8, 0);
  header.writeUInt32BE(8, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.concat(
    Array.from({ length: 8 }, () =>
      Buffer.from([0, ...Array(8).fill([200, 60, 90]).flat()]),
    ),
  );
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

test("downloading all data packs an archive and saves the snapshot", async () => {
  const { page, errors } = await openFramePage(bench, "13800008001");
  await frameStore(page, (s) => s.createPlaylist("开场"));
  await openSettings(page);
  const cloud = section(page, "cloud");
  await cloud
    .getByText("云端暂无数据快照，点「下载我的全部数据」会自动打包并下载")
    .waitFor();
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    cloud.getByRole("button", { name: "下载我的全部数据" }).click(),
  ]);
  assert.match(download.suggestedFilename(), /^Lumaro-数据快照-\d{8}\.json$/);
  const snapshot = JSON.parse(await readFile(await download.path(), "utf8"));
  assert.ok(JSON.stringify(snapshot).includes("开场"));
  await page
    .locator(".toast", { hasText: /^已下载：.*歌单 1.*（\d+ KB）$/ })
    .waitFor();
  await cloud
    .getByText(/^上次打包：\d{4}-\d{2}-\d{2} \d{2}:\d{2} · \d+ KB$/)
    .waitFor();
  await cloud.locator(".chip.ok", { hasText: "已同步" }).waitFor();
  assert.deepEqual(errors, []);
});

test("another signed-in device is listed and can be signed out", async () => {
  const phone = "13800008002";
  const { page, errors } = await openFramePage(bench, phone);
  const other = await signInOtherDevice(bench.cloud, phone);
  await openSettings(page);
  const account = section(page, "account");
  await account.getByText("登录设备（2）").waitFor();
  await account.locator(".settings-device", { hasText: "本机" }).waitFor();
  const otherRow = account.locator(".settings-device", { hasText: "test" });
  assert.equal(await account.getByRole("button", { name: "踢出" }).count(), 1);
  await otherRow.getByRole("button", { name: "踢出" }).click();
  await page
    .getByText("将设备「test」退出登录？该设备需重新验证后才能使用。")
    .waitFor();
  await page
    .locator(".dlg-actions")
    .getByRole("button", { name: "踢出" })
    .click();
  await page.locator(".toast", { hasText: "设备已踢出" }).waitFor();
  await account.getByText("登录设备（1）").waitFor();
  await assert.rejects(other.get("/sync/pull?cursor=0&limit=1"));
  assert.deepEqual(errors, []);
});

test("a brand name and logo show in the sidebar after a reload", async () => {
  const { page, errors } = await openFramePage(bench, "13800008003");
  await openSettings(page);
  const branding = section(page, "branding");
  await branding
    .getByPlaceholder("留空则显示默认「Lumaro」")
    .fill("小林主持工作室");
  await branding.getByPlaceholder("如 Wedding Pellora").fill("Hosted by Lin");
  await branding
    .locator('input[type=file][accept="image/png,image/jpeg,image/webp"]')
    .setInputFiles({
      name: "logo.png",
      mimeType: "image/png",
      buffer: tinyPng(),
    });
  await branding.getByText("logo.png · 已选").waitFor();
  await branding.getByRole("button", { name: "上传 Logo" }).click();
  await page
    .locator(".toast", { hasText: "Logo 已上传，主界面左上角即时生效" })
    .waitFor();
  // The upload's reply carries the account's saved name, which replaces the typing.
  await branding
    .getByPlaceholder("留空则显示默认「Lumaro」")
    .fill("小林主持工作室");
  await branding.getByPlaceholder("如 Wedding Pellora").fill("Hosted by Lin");
  await branding.getByRole("button", { name: "保存品牌设置" }).click();
  await page
    .locator(".toast", { hasText: "品牌设置已保存，主界面左上角即时生效" })
    .waitFor();

  await page.reload();
  await page.locator("#workbench").waitFor();
  const brand = page.locator(".side-brand");
  await brand.locator("b", { hasText: "小林主持工作室" }).waitFor();
  await brand.locator("small", { hasText: "Hosted by Lin" }).waitFor();
  await page.waitForFunction(() => {
    const logo = document.querySelector(".side-brand img.brand-logo");
    return logo && logo.complete && logo.naturalWidth === 8;
  });
  assert.deepEqual(errors, []);
});

test("crash records are uploaded to the service and cleared here", async () => {
  const { page } = await openFramePage(bench, "13800008004");
  await page.evaluate(() =>
    setTimeout(() => Promise.reject(new Error("boom-settings-e2e"))),
  );
  await page.waitForFunction(
    () =>
      new Promise((resolve) => {
        const open = indexedDB.open("pellora");
        open.onsuccess = () => {
          const get = open.result
            .transaction("meta")
            .objectStore("meta")
            .get("crash_log");
          get.onsuccess = () =>
            resolve(
              Array.isArray(get.result?.value) && get.result.value.length > 0,
            );
          get.onerror = () => resolve(false);
        };
        open.onerror = () => resolve(false);
      }),
  );
  await openSettings(page);
  const version = section(page, "version");
  await version.getByText("本机有 1 条记录").waitFor();
  await version.getByRole("button", { name: "上传 1 条记录" }).click();
  await page
    .locator(".toast", { hasText: "已上传 1 条诊断记录并清除本机副本" })
    .waitFor();
  await version.getByText("暂无记录").waitFor();
  const { stdout } = await run("sqlite3", [
    join(bench.cloud.dataDir, "cloud.db"),
    "SELECT platform, items FROM crash_reports",
  ]);
  assert.match(stdout, /^web\|.*boom-settings-e2e/);
});

test("signing out with changes the cloud has not got asks first, and staying keeps them", async () => {
  const { context, page, errors } = await openFramePage(bench, "13800008006");
  await openSettings(page);
  const account = section(page, "account");
  const signOut = account.getByRole("button", { name: "退出登录" });
  assert.doesNotMatch(await signOut.getAttribute("class"), /danger/);
  assert.match(
    await account
      .getByRole("button", { name: "注销账号" })
      .getAttribute("class"),
    /danger/,
  );

  // A route added later is asked first: the cloud is out of reach until it is removed.
  const cutOff = (route) => route.abort("internetdisconnected");
  await context.route(PAGE_API_ORIGIN + "/**", cutOff);
  await frameStore(page, (s) => s.createPlaylist("离线歌单"));
  await signOut.click();
  await page
    .getByText(
      "本机有 1 条改动还没有上传到云端。退出登录会清空本机数据，这些内容将无法找回。",
    )
    .waitFor();
  await page
    .locator(".dlg-actions")
    .getByRole("button", { name: "保持登录" })
    .click();
  assert.equal(await frameStore(page, (s) => s.logged), true);
  assert.ok(
    await frameStore(page, (s) =>
      s.playlists.some((p) => p.name === "离线歌单"),
    ),
  );

  // Back online the push goes through, and signing out asks nothing.
  await context.unroute(PAGE_API_ORIGIN + "/**", cutOff);
  await signOut.click();
  await waitForFrameStore(page, (s) => !s.logged);
  const other = await signInOtherDevice(bench.cloud, "13800008006");
  const snapshot = await other.get("/sync/snapshot");
  assert.ok(snapshot.data.playlist.some((p) => p.name === "离线歌单"));
  assert.deepEqual(errors, []);
});

test("after emptying the cloud space a new device plays every song", async () => {
  const phone = "13800008007";
  const { page, errors } = await openFramePage(bench, phone);
  const wav = (pitch) => [
    ...monoWav16(8000, 8000, (i) => Math.round(8000 * Math.sin(i / pitch))),
  ];
  await frameStore(page, (s) => s.createPlaylist("婚礼进场"));
  await page.evaluate(
    (files) => window.frameHarness.importFiles(files),
    [
      { name: "入场曲.wav", type: "audio/wav", bytes: wav(3) },
      { name: "敬酒曲.wav", type: "audio/wav", bytes: wav(5) },
    ],
  );
  await waitForFrameStore(
    page,
    (s) => s.songs.length === 2 && s.songs.every((song) => song.cloud_key),
  );
  const before = await frameStore(page, (s) =>
    s.songs.map((song) => song.cloud_key),
  );

  await openSettings(page);
  await section(page, "cloud")
    .getByRole("button", { name: "清空云空间" })
    .click();
  await page
    .locator(".dlg-actions")
    .getByRole("button", { name: "确认清空" })
    .click();
  await section(page, "cloud")
    .getByRole("button", { name: "清空云空间" })
    .waitFor({ timeout: 30_000 });
  await waitForFrameStore(page, (s) => s.pendingOps === 0);
  const after = await frameStore(page, (s) =>
    s.songs.map((song) => song.cloud_key),
  );
  assert.ok(
    after.every((key, i) => key && key !== before[i]),
    "new keys",
  );

  const second = await openFramePage(bench, phone);
  await waitForFrameStore(second.page, (s) => s.songs.length === 2);
  const ids = await frameStore(second.page, (s) =>
    s.songs.map((song) => song.id),
  );
  for (const id of ids) {
    await frameStore(
      second.page,
      (s, id) => s.playSong(s.songs.find((song) => song.id === id)),
      id,
    );
    await waitForFrameStore(
      second.page,
      (s, id) =>
        s.playing && s.currentSongId === id && s.loadingSongId === null,
      id,
    );
    assert.notEqual(
      await frameStore(second.page, (s) => s.toast?.text),
      "该音乐缺少可播放的音源",
    );
  }
  assert.deepEqual([...errors, ...second.errors], []);
});
