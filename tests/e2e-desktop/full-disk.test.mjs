// The program's data folder on a small disk of its own that fills up: during a take the take
// stops at once and keeps what was written; an edit that cannot be stored says so; nothing
// already stored is harmed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startCloud } from "./support/cloud.mjs";
import { clickButton, signIn, type } from "./support/signIn.mjs";
import {
  dataBytes,
  declaredBytes,
  firstTakeDetails,
  listedTakes,
  openRecordingView,
  segmentFiles,
  syntheticInput,
  toastStarting,
  watchToasts,
} from "./support/takes.mjs";
import { appDataDir, freshDirs, launch } from "./support/webdriver.mjs";

let cloud;
let dirs;
let mounted = false;
const apps = [];

before(async () => {
  cloud = await startCloud();
  dirs = freshDirs();
  // 48 MB: the page's storage and about two minutes of 48 kHz, 24-bit stereo.
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=48m", "tmpfs", dirs.data]);
  mounted = true;
});
after(async () => {
  for (const app of apps) await app.close();
  await cloud?.stop();
  if (mounted) execFileSync("umount", ["-l", dirs.data]);
  rmSync(dirs.root, { recursive: true, force: true });
});

// Slow enough that the take runs for seconds before the disk is full.
const env = { ...syntheticInput, LUMARO_SYNTHETIC_SPEED: "20" };
const spare = () => join(dirs.data, "spare-room");

async function createPlaylist(s, name) {
  await s.execute(`document.querySelector('[title="新建歌单"]').click();`);
  await s.waitFor(`return document.querySelector(".dlg-card input") !== null;`);
  await type(s, ".dlg-card input", name);
  await s.execute(
    `[...document.querySelectorAll(".dlg-card button")].find((b) => b.textContent === "确定").click();`,
  );
}

test("a full data disk during a take and then an edit: told at once, the take kept, nothing lost", async () => {
  let app = await launch({ dirs, env });
  apps.push(app);
  let s = app.session;
  await signIn(s, cloud, "13800005611");
  await watchToasts(s);
  await createPlaylist(s, "开场");
  await toastStarting(s, "歌单「开场」已创建");
  // Room kept back, given back before the restart.
  writeFileSync(spare(), Buffer.alloc(4 << 20));

  await openRecordingView(s);
  await clickButton(s, "开始录音");
  const stopped = await toastStarting(s, "录音写入失败", 120000);
  assert.match(
    stopped,
    /^录音写入失败（No space left on device \(os error 28\)），已停止录音。/,
  );
  await s.waitFor(
    `return [...document.querySelectorAll("button")].some((b) => b.textContent === "开始录音");`,
  );
  // The view keeps saying so after the notice has gone.
  assert.equal(
    await s.execute(
      `return document.querySelector(".rec-ended")?.textContent.trim();`,
    ),
    "录音写入失败（No space left on device (os error 28)），已停止录音。已写入的部分已保留，不会丢失；请先清理磁盘空间再录。",
  );
  const recordings = join(appDataDir(dirs), "recordings");
  const files = segmentFiles(recordings);
  assert.equal(files.length, 1);
  const written = Math.floor(dataBytes(files[0]) / 6) * 6;
  assert.ok(written > 20 * 288000, `${written} bytes written`);
  assert.equal(declaredBytes(files[0]), written);

  await createPlaylist(s, "敬酒");
  const refused = await toastStarting(s, "歌单「敬酒」未能创建：");
  assert.match(
    refused,
    /^歌单「敬酒」未能创建：本机存储空间已满，请清理磁盘后重试/,
  );

  await app.close();
  apps.pop();
  rmSync(spare());
  app = await launch({ dirs, env });
  apps.push(app);
  s = app.session;
  await s.waitFor(`return document.getElementById("workbench") !== null;`, {
    timeoutMs: 30000,
  });
  await s.waitFor(
    `return [...document.querySelectorAll(".side-playlists .side-item")].some((e) => e.textContent.includes("开场"));`,
  );
  await openRecordingView(s);
  await listedTakes(s, 1);
  const take = await firstTakeDetails(s);
  assert.ok(
    Math.abs(take.seconds - written / 288000) <= 1,
    `${take.details}, ${written} bytes`,
  );
});
