// What exists only on this device stays reachable and is never lost without a word: sign-out
// asks about takes and restored records, a start without the cloud opens the workbench on the
// local lists, and a backup export says where its file is or that there is none.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { programRuns } from "./support/programRuns.mjs";
import { clickButton, openPlaylist, signIn } from "./support/signIn.mjs";
import {
  listedTakes,
  openRecordingView,
  recordFor,
  toastStarting,
  watchToasts,
} from "./support/takes.mjs";

const runs = programRuns();

async function openSettings(s) {
  await s.waitFor(
    `const item = [...document.querySelectorAll(".sidebar .side-item")].find((e) => e.textContent.includes("设置"));
     if (item) item.click();
     return Boolean(item);`,
  );
}

const backup = JSON.stringify({
  kind: "orvane-backup",
  version: 1,
  playlists: ["恢复一", "恢复二"].map((name, i) => ({
    id: "restored-" + i,
    name,
    sort_order: 10 + i,
    version: 3,
    created_at: 1,
    updated_at: 1,
  })),
});

test("sign-out with a take and restored records asks, and 保持登录 keeps them all", async () => {
  const { s } = await runs.recording("13800005621");
  await recordFor(s, 1);
  await clickButton(s, "停止并保存");
  await listedTakes(s, 1);

  await openSettings(s);
  await watchToasts(s);
  await s.execute(
    `const input = [...document.querySelectorAll('input[type="file"]')].find((i) => i.accept.includes(".vemtbak"));
     const files = new DataTransfer();
     files.items.add(new File([arguments[0]], "备份.vemtbak"));
     input.files = files.files;
     input.dispatchEvent(new Event("change", { bubbles: true }));`,
    [backup],
  );
  await toastStarting(s, "备份导入完成，共恢复 2 条数据");

  await clickButton(s, "退出登录");
  const question = await s.waitFor(
    `return document.querySelector('[role="dialog"][aria-label="退出登录"]')?.textContent ?? false;`,
  );
  assert.match(question, /1 段录音（\d+\.\d MB）只保存在本机/);
  assert.match(question, /2 条从备份恢复的数据还没有上传到云端/);
  await s.execute(
    `[...document.querySelectorAll('[role="dialog"][aria-label="退出登录"] button')].find((b) => b.textContent === "保持登录").click();`,
  );
  await s.waitFor(`return document.querySelector('[role="dialog"]') === null;`);
  assert.equal(
    await s.execute(`return document.getElementById("workbench") !== null;`),
    true,
  );
  await openPlaylist(s, "恢复二");
  await openRecordingView(s);
  await listedTakes(s, 1);
});

test("a backup export without a Downloads folder says so; with one it names where the file is", async () => {
  const dirs = runs.freshFolders();
  const s = (await runs.start(dirs)).session;
  await signIn(s, runs.cloud, "13800005622");
  await openSettings(s);
  await watchToasts(s);
  await clickButton(s, "导出本地备份（.vemtbak）");
  const failed = await toastStarting(s, "备份导出失败，没有写出文件：");
  assert.match(failed, /No such file or directory/);

  const downloads = join(dirs.home, "Downloads");
  mkdirSync(downloads);
  await clickButton(s, "导出本地备份（.vemtbak）");
  const saved = await toastStarting(s, "备份已导出到 ");
  const path = saved.slice("备份已导出到 ".length, saved.indexOf("（.vemtbak"));
  assert.match(
    path,
    new RegExp(`^${downloads}/Lumaro备份-\\d{4}-\\d\\d-\\d\\d\\.vemtbak$`),
  );
  assert.ok(existsSync(path), path);
});

// Last: it stops the cloud.
test("a start without the cloud opens the workbench on the local lists", async () => {
  const dirs = runs.freshFolders();
  let app = await runs.start(dirs);
  let s = app.session;
  await signIn(s, runs.cloud, "13800005623");
  await watchToasts(s);
  await s.execute(`document.querySelector('[title="新建歌单"]').click();`);
  await s.waitFor(`return document.querySelector(".dlg-card input") !== null;`);
  const input = await s.findElement(".dlg-card input");
  await s.cmd("POST", `/element/${input}/value`, { text: "离线歌单" });
  await s.execute(
    `[...document.querySelectorAll(".dlg-card button")].find((b) => b.textContent === "确定").click();`,
  );
  await toastStarting(s, "歌单「离线歌单」已创建");
  await runs.end(app);
  await runs.stopCloud();

  app = await runs.start(dirs);
  s = app.session;
  await s.waitFor(`return document.getElementById("workbench") !== null;`, {
    timeoutMs: 30000,
  });
  await openPlaylist(s, "离线歌单");
  assert.match(
    await s.execute(`return document.body.textContent;`),
    /同步失败，点击重试|暂时连不上云端/,
  );
});
