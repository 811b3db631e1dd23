// The settings view in a browser against a real lumaro-cloud: skin and theme survive a reload,
// a rebound key acts, and a local backup brings back what a rebuild from the cloud dropped
// without the cloud ever hearing of a deletion.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { signInOtherDevice } from "./support/otherDevice.mjs";
import { frameStore, openFramePage } from "./support/framePage.mjs";
import { startPageBench } from "./support/pageBench.mjs";
import { readTable } from "./support/pageDb.mjs";
import { monoWav16 } from "./support/wav.mjs";

let bench;

before(async () => {
  bench = await startPageBench("frame");
});

after(() => bench?.close());

const store = frameStore;

async function until(check, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > deadline)
      throw new Error(`timed out waiting for ${check}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const openWorkbench = (phone) => openFramePage(bench, phone);

async function openSettings(page) {
  await page.locator(".sidebar").getByRole("button", { name: "设置" }).click();
  await page.locator(".settings-view").waitFor();
}

const rootAttributes = (page) =>
  page.evaluate(() => [
    document.documentElement.dataset.skin,
    document.documentElement.dataset.theme,
  ]);

test("a chosen skin and theme stay after a reload", async () => {
  const { page, errors } = await openWorkbench("13800007001");
  await openSettings(page);
  assert.deepEqual(await rootAttributes(page), ["azure", "light"]);
  await page.getByRole("button", { name: "深色", exact: true }).click();
  await page.locator(".skin-choice", { hasText: "玫瑰粉" }).click();
  await until(async () => (await rootAttributes(page)).join() === "rose,dark");
  const background = () =>
    page.evaluate(() =>
      getComputedStyle(document.body).getPropertyValue("--bg").trim(),
    );
  assert.equal(await background(), "#170f11");

  await page.reload();
  await page.locator("#workbench").waitFor();
  await until(async () => (await rootAttributes(page)).join() === "rose,dark");
  await openSettings(page);
  await page.locator(".skin-choice.current", { hasText: "玫瑰粉" }).waitFor();
  assert.match(
    await page
      .getByRole("button", { name: "深色", exact: true })
      .getAttribute("class"),
    /primary/,
  );
  assert.deepEqual(errors, []);
});

test("a key rebound for the next song plays the next song", async () => {
  const { page, errors } = await openWorkbench("13800007002");
  await store(page, (s) => s.createPlaylist("暖场"));
  const tone = monoWav16(8000, 8000 * 20, (i) =>
    Math.round(8000 * Math.sin(i / 4)),
  );
  await page.evaluate(
    (bytes) =>
      window.frameHarness.importFiles([
        { name: "一.wav", type: "audio/wav", bytes },
        { name: "二.wav", type: "audio/wav", bytes },
      ]),
    [...tone],
  );
  const songIds = await store(page, (s) => s.songs.map((song) => song.id));
  assert.equal(songIds.length, 2);

  await openSettings(page);
  const row = page.locator(".settings-kv", { hasText: "下一首" }).first();
  await row.getByRole("button", { name: "修改" }).click();
  await page
    .locator(".warn-banner", {
      hasText: "请按下「下一首」的新快捷键（Esc 取消）",
    })
    .waitFor();
  await page.keyboard.press("KeyN");
  await page.locator(".toast", { hasText: "已绑定 N" }).waitFor();
  await row.locator(".settings-key", { hasText: /^N$/ }).waitFor();

  await page.keyboard.press("Space");
  await until(() =>
    store(page, (s, id) => s.playing && s.currentSongId === id, songIds[0]),
  );
  await page.keyboard.press("KeyN");
  await until(() => store(page, (s, id) => s.currentSongId === id, songIds[1]));
  await page.keyboard.press("Space");
  assert.deepEqual(errors, []);
});

test("a backup restores what a rebuild dropped, and no other device sees a deletion", async () => {
  const phone = "13800007003";
  const { page, errors } = await openWorkbench(phone);
  await store(page, (s) => s.createPlaylist("已上云"));
  await store(page, (s) => s.syncNow());
  await until(() => store(page, (s) => s.pendingOps === 0));
  await store(page, (s) => s.createPlaylist("仅本机"));

  await openSettings(page);
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "导出本地备份（.vemtbak）" }).click(),
  ]);
  assert.match(
    download.suggestedFilename(),
    /^Lumaro备份-\d{4}-\d{2}-\d{2}\.vemtbak$/,
  );
  const backup = await readFile(await download.path());
  assert.deepEqual(
    JSON.parse(backup.toString("utf8"))
      .playlists.map((p) => p.name)
      .sort(),
    ["仅本机", "已上云"],
  );

  await page.getByRole("button", { name: "清空本地数据并重新拉取" }).click();
  await page.getByRole("button", { name: "清空并重拉" }).click();
  await until(async () => (await readTable(page, "playlists")).length === 1);
  assert.equal((await readTable(page, "playlists"))[0].name, "已上云");

  await page
    .locator('input[type=file][accept=".vemtbak,.json"]')
    .setInputFiles({
      name: "备份.vemtbak",
      mimeType: "application/json",
      buffer: backup,
    });
  await page
    .locator(".toast", {
      hasText: /^备份导入完成，共恢复 \d+ 条数据（FR-M10-04）$/,
    })
    .waitFor();
  await until(async () =>
    (await store(page, (s) => s.playlists.map((p) => p.name))).includes(
      "仅本机",
    ),
  );
  await store(page, (s) => s.syncNow());

  const other = await signInOtherDevice(bench.cloud, phone);
  const pulled = await other.get("/sync/pull?cursor=0&limit=200");
  assert.deepEqual(
    pulled.ops.filter(
      (op) => op.op_type === "delete" || op.op_type === "purge",
    ),
    [],
  );
  const snapshot = await other.get("/sync/snapshot");
  assert.deepEqual(
    snapshot.data.playlist.map((p) => [p.name, p.deleted_at ?? null]),
    [["已上云", null]],
  );
  assert.deepEqual(errors, []);
});
