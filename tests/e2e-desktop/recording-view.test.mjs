// The recording view in the real program with the synthetic input device: a native take
// appears in the list with its length and the format actually recorded, and plays.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startCloud } from "./support/cloud.mjs";
import { clickButton, signIn, text } from "./support/signIn.mjs";
import { launch } from "./support/webdriver.mjs";

let cloud;
let app;

before(async () => {
  cloud = await startCloud();
  app = await launch({
    env: {
      LUMARO_AUDIO_INPUT: "synthetic",
      LUMARO_SYNTHETIC_NAME: "调音台 输入",
      LUMARO_SYNTHETIC_RATE: "8000",
      LUMARO_SYNTHETIC_CHANNELS: "1",
    },
  });
  await signIn(app.session, cloud, "13800007777");
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

test("a native take is listed with its length and recorded format, and plays", async () => {
  const s = app.session;
  await clickButton(s, "控台录音录制、管理录音");
  await s.waitFor(
    `return [...document.querySelectorAll(".rec-device option")].some((o) => o.textContent === "调音台 输入（默认）");`,
  );
  await clickButton(s, "开始录音");
  // Toasts can be replaced by a sync notice at any moment: the status line is what stays.
  await s.waitFor(`return document.querySelector(".rec-status")?.textContent === " 录音中";`, {
    timeoutMs: 20000,
  });
  // The meters follow the native status: the wave's newest column is drawn.
  // A busy machine may answer the driver less often than once a second: any second past the
  // second will do.
  await s.waitFor(
    `return /^00:(0[2-9]|[1-5]\d)/.test(document.querySelector(".rec-figures")?.textContent ?? "");`,
    { timeoutMs: 15000 },
  );
  await clickButton(s, "停止并保存");
  await s.waitFor(
    `return document.querySelector(".rec-list b")?.textContent === "录音文件（1）";`,
    { timeoutMs: 20000 },
  );
  assert.match(await text(s, ".rec-take-name"), /^录音-\d{4}-\d{4}$/);
  const details = await text(s, ".rec-take small");
  // The device opened at 8 kHz mono, and that is what the take stores.
  assert.match(details, /^00:(0[2-9]|[1-5]\d) · 0\.\d MB · 8kHz\/24bit\/单声道 · /);
  await s.execute(`document.querySelector(".rec-play").click();`);
  await s.waitFor(`return document.querySelector(".rec-play")?.getAttribute("aria-label") === "停止";`);
  // A take of a few seconds plays to its end and the button comes back.
  await s.waitFor(`return document.querySelector(".rec-play")?.getAttribute("aria-label") === "播放";`, {
    timeoutMs: 10000,
  });
});
