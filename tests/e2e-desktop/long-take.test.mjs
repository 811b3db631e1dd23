// A whole ceremony recorded in the real program, sped up by the synthetic input: a 3-hour
// take is listed soon after stop without being copied, plays from 2:30:00, survives a
// restart and takes its files with it when deleted. Also: the start notice and the take
// tell the format the device recorded, a double press starts one take, and the free space
// the recording view goes by is the disk's.
import assert from "node:assert/strict";
import { existsSync, readdirSync, statfsSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startCloud } from "./support/cloud.mjs";
import { eventually } from "./support/dialogWindow.mjs";
import { clickButton, signIn, text } from "./support/signIn.mjs";
import { appDataDir, freshDirs, launch } from "./support/webdriver.mjs";

const env = {
  LUMARO_AUDIO_INPUT: "synthetic",
  LUMARO_SYNTHETIC_NAME: "调音台 输入",
  LUMARO_SYNTHETIC_RATE: "48000",
  LUMARO_SYNTHETIC_CHANNELS: "2",
  LUMARO_SYNTHETIC_SPEED: "500",
};
const THREE_HOURS = 3 * 3600;
let cloud;
let dirs;
const apps = [];

before(async () => {
  cloud = await startCloud();
  dirs = freshDirs();
});
after(async () => {
  for (const app of apps) await app.close();
  await cloud?.stop();
});

async function openRecordingView(s) {
  await clickButton(s, "控台录音录制、管理录音");
  await s.waitFor(
    `return [...document.querySelectorAll(".rec-device option")].some((o) => o.textContent === "调音台 输入（默认）");`,
    { timeoutMs: 20000 },
  );
}

const segments = (recordings) =>
  existsSync(recordings)
    ? readdirSync(recordings).filter((n) => /^rec-\d+-\d+\.wav$/.test(n))
    : [];

test("a 3-hour take: quick to list, plays from 2:30:00, survives a restart, deleted with its files", async () => {
  const recordings = join(appDataDir(dirs), "recordings");
  let app = await launch({ dirs, env });
  apps.push(app);
  let s = app.session;
  await signIn(s, cloud, "13800005555");
  await openRecordingView(s);

  // The free space is the disk's, not the web view's quota of about 1 GB: no banner.
  const free = await s.invoke("recordings_free_space");
  assert.equal(free.ok, true, free.error);
  const disk = statfsSync(recordings);
  const diskFree = disk.bavail * disk.bsize;
  assert.ok(
    Math.abs(free.value - diskFree) < diskFree / 50,
    `${free.value} vs ${diskFree}`,
  );
  assert.equal(
    await s.execute(
      `return document.querySelector(".rec-low-space") === null;`,
    ),
    true,
  );

  // Ask for 44.1 kHz, 16 bit, mono: the device records its own 48 kHz stereo at 16 bit, and
  // the selectors say so beforehand.
  assert.equal(
    await text(s, ".rec-format-note"),
    "采样率与声道以输入设备自身的格式为准，位深按所选写入。",
  );
  await s.execute(`
    const pick = (label, value) => {
      const field = [...document.querySelectorAll(".rec-field")].find((f) => f.textContent.startsWith(label));
      const select = field.querySelector("select");
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, value);
      select.dispatchEvent(new Event("change", { bubbles: true }));
    };
    pick("采样率", "44100"); pick("位深", "16"); pick("声道", "1");
    window.__toasts = [];
    new MutationObserver(() => {
      const t = document.querySelector(".toast")?.textContent;
      if (t && window.__toasts.at(-1) !== t) window.__toasts.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  // Two presses before the first start has replied.
  await s.execute(`
    const b = [...document.querySelectorAll("button")].find((e) => e.textContent === "开始录音");
    b.click(); b.click();`);
  await s.waitFor(
    `return window.__toasts.includes("开始录音 · 48kHz / 16bit / 立体声");`,
    {
      timeoutMs: 20000,
    },
  );
  await s.waitFor(
    `const t = document.querySelector(".rec-figures")?.textContent ?? "";
     return Number(t.split(":")[0]) >= ${THREE_HOURS / 60};`,
    { timeoutMs: 120000, intervalMs: 200 },
  );
  await clickButton(s, "停止并保存");
  const stoppedAt = Date.now();
  await s.waitFor(
    `return document.querySelector(".rec-list b")?.textContent === "录音文件（1）";`,
    {
      timeoutMs: 20000,
      intervalMs: 50,
    },
  );
  console.log(`# listed ${Date.now() - stoppedAt} ms after stop`);
  assert.deepEqual(
    (await s.execute(`return window.__toasts;`)).filter((t) =>
      t.includes("已有录音会话进行中"),
    ),
    [],
  );
  const details = await text(s, ".rec-take small");
  const [length, size, format] = details.split(" · ");
  const [minutes, seconds] = length.split(":").map(Number);
  const recorded = minutes * 60 + seconds;
  assert.ok(recorded >= THREE_HOURS, length);
  assert.equal(format, "48kHz/16bit/立声道");
  // 192,000 bytes a second at 48 kHz, 16 bit, stereo, in MiB with one decimal.
  const mib = Number(size.split(" ")[0]);
  assert.ok(
    Math.abs(mib - (recorded * 192000) / 1048576) < 0.3,
    `${size} for ${length}`,
  );
  const files = segments(recordings);
  assert.ok(files.length >= 6, files.join(","));

  // Played from 2:30:00, the position moves on from there.
  await s.execute(`document.querySelector(".rec-play").click();`);
  await s.waitFor(`return document.querySelector(".rec-seek input") !== null;`);
  await s.execute(`
    const input = document.querySelector(".rec-seek input");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "9000");
    input.dispatchEvent(new Event("input", { bubbles: true }));`);
  await s.waitFor(
    `return Number(document.querySelector(".rec-seek input")?.value) >= 9001;`,
    {
      timeoutMs: 20000,
    },
  );
  await s.execute(`document.querySelector(".rec-play").click();`);

  await app.close();
  apps.pop();
  app = await launch({ dirs, env });
  apps.push(app);
  s = app.session;
  await s.waitFor(`return document.getElementById("workbench") !== null;`, {
    timeoutMs: 30000,
  });
  await openRecordingView(s);
  assert.equal(await text(s, ".rec-take small"), details);

  await clickButton(s, "删除");
  await s.waitFor(
    `const d = document.querySelector('[role="dialog"][aria-label="删除录音"]');
     const b = d && [...d.querySelectorAll("button")].find((e) => e.textContent === "删除");
     if (b) b.click();
     return Boolean(b);`,
  );
  await s.waitFor(
    `return document.querySelector(".rec-list b")?.textContent === "录音文件（0）";`,
  );
  await eventually(
    () => segments(recordings).length === 0,
    "the take's segment files to be deleted",
  );
});
