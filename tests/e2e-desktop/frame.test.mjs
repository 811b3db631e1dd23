// A new user signs in inside the real program and sees the workbench with its Chinese texts.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { startCloud } from "./support/cloud.mjs";
import { clickButton, signIn, text } from "./support/signIn.mjs";
import { launch } from "./support/webdriver.mjs";

let cloud;
let app;
before(async () => {
  cloud = await startCloud();
  app = await launch();
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

test("a new user signs in and sees the workbench", async () => {
  const s = app.session;
  await signIn(s, cloud, "13800003333");

  const cards = await s.execute(
    `return [...document.querySelectorAll(".fn-card .fn-label")].map((e) => e.textContent);`,
  );
  assert.deepEqual(cards, [
    "音乐播放",
    "档期管理",
    "现场执行",
    "台词管理",
    "控台录音",
    "格式转换",
    "人声消除",
    "音乐剪辑",
  ]);
  assert.equal(await text(s, ".account-name"), "用户3333");
  assert.equal(await text(s, ".side-empty"), "暂无歌单，点右上 + 新建");
  await clickButton(s, "档期管理婚礼档期安排");
  assert.match(
    await text(s, ".content-area .schedule-month"),
    /^\d{4} 年 \d{1,2} 月$/,
  );
  await s.waitFor(`return !document.querySelector(".toast");`, {
    timeoutMs: 10000,
  });
  const shot = readFileSync(await s.screenshot("desktop-frame-workbench"));
  // A PNG of the whole window: its signature, then the IHDR width and height.
  assert.equal(shot.toString("latin1", 1, 4), "PNG");
  assert.deepEqual(
    [shot.readUInt32BE(16), shot.readUInt32BE(20)],
    await s.execute("return [innerWidth, innerHeight];"),
  );
});
