// A take is never lost to the way the program ends: killed mid-take, killed right after stop,
// or its window closed (which asks first). A writer that falls behind says so.
import assert from "node:assert/strict";
import { statSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { answerNextDialog, visibleWindows } from "./support/dialogWindow.mjs";
import { programRuns } from "./support/programRuns.mjs";
import { clickButton, text } from "./support/signIn.mjs";
import {
  dataBytes,
  declaredBytes,
  firstTakeDetails,
  gone,
  killProgram,
  listedTakes,
  openRecordingView,
  recordFor,
  requestClose,
  segmentFiles,
  syntheticInput,
  toastStarting,
  watchToasts,
} from "./support/takes.mjs";
import { appDataDir } from "./support/webdriver.mjs";

const runs = programRuns();

async function restarted(dirs) {
  const app = await runs.start(dirs);
  const s = app.session;
  await watchToasts(s);
  await s.waitFor(`return document.getElementById("workbench") !== null;`, {
    timeoutMs: 30000,
  });
  return app;
}

// Restarted on `dirs`: the one take listed, at most about a second shorter than `shown` (lost to
// the kill; the figures trail the take by a quarter second).
async function restartedWithOneTake(dirs, shown) {
  const app = await restarted(dirs);
  await openRecordingView(app.session);
  await listedTakes(app.session, 1);
  const take = await firstTakeDetails(app.session);
  assert.ok(
    take.seconds >= shown - 1,
    `${take.details} after ${shown} s shown`,
  );
  return { app, s: app.session, take };
}

const RECOVERED = "已找回 1 段上次未正常保存的录音：「录音-";

test("a take killed mid-way is listed after a restart, plays from its last half hour and exports", async () => {
  let { dirs, app, s } = await runs.recording("13800005601");
  const recordings = join(appDataDir(dirs), "recordings");
  const shown = await recordFor(s, 65);
  await killProgram(app);
  await runs.end(app);

  const files = segmentFiles(recordings);
  assert.equal(files.length, 3, files.join(","));
  let take;
  ({ app, s, take } = await restartedWithOneTake(dirs, shown));
  const notice = await toastStarting(s, RECOVERED);
  assert.match(notice, /（\d+:\d\d），可在「控台录音」中播放和导出$/);
  assert.equal(take.format, "48kHz/24bit/立声道");
  assert.equal(take.rest.at(-1), "意外中断后找回");
  // Every header declares the whole frames on disk, the last one cut short by the kill too.
  for (const file of files) {
    const whole = Math.floor(dataBytes(file) / 6) * 6;
    assert.equal(declaredBytes(file), whole, file);
  }
  // The notice is given once.
  await runs.end(app);
  app = await restarted(dirs);
  s = app.session;
  await openRecordingView(s);
  await listedTakes(s, 1);
  assert.deepEqual(
    (await s.execute(`return window.__toasts;`)).filter((t) =>
      t.startsWith("已找回"),
    ),
    [],
  );

  // Played from 35 minutes in, in the last half hour, the position moves on from there.
  await s.execute(`document.querySelector(".rec-play").click();`);
  await s.waitFor(`return document.querySelector(".rec-seek input") !== null;`);
  await s.execute(`
    const input = document.querySelector(".rec-seek input");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "2100");
    input.dispatchEvent(new Event("input", { bubbles: true }));`);
  await s.waitFor(
    `return Number(document.querySelector(".rec-seek input")?.value) >= 2101;`,
    {
      timeoutMs: 20000,
    },
  );
  await s.execute(`document.querySelector(".rec-play").click();`);

  // An ASCII name: xdotool can drop the first of several non-ASCII characters it types.
  const target = join(dirs.home, "recovered-take.wav");
  const seen = new Set(visibleWindows());
  await clickButton(s, "下载");
  await answerNextDialog({ type: target }, seen);
  const total = files.reduce(
    (sum, f) => sum + Math.floor(dataBytes(f) / 6) * 6,
    0,
  );
  // Over a gigabyte is copied: on a busy machine that takes a while.
  const outcome = await s.waitFor(
    `return (window.__toasts ?? []).find((t) => t === "录音已保存" || t.startsWith("导出录音失败")) ?? false;`,
    { timeoutMs: 240000, intervalMs: 200 },
  );
  assert.equal(outcome, "录音已保存");
  assert.equal(statSync(target).size, 44 + total);
  assert.equal(declaredBytes(target), total);
});

test("a take killed right after its stop is listed once after a restart", async () => {
  const { dirs, app, s } = await runs.recording("13800005602");
  const shown = await recordFor(s, 3);
  await s.execute(
    `[...document.querySelectorAll("button")].find((e) => e.textContent === "停止并保存").click();`,
  );
  await killProgram(app);
  await runs.end(app);

  await restartedWithOneTake(dirs, shown);
});

test("closing the window during a take asks; the take goes on, or ends kept when the host says so", async () => {
  let { dirs, app, s } = await runs.recording("13800005603");
  const recordings = join(appDataDir(dirs), "recordings");
  await recordFor(s, 2);

  let seen = new Set(visibleWindows());
  requestClose(app);
  await answerNextDialog({ keys: ["Escape"] }, seen);
  // Still recording: the figures move on past where they were.
  const now = await text(s, ".rec-figures");
  await s.waitFor(
    `return document.querySelector(".rec-figures").textContent !== arguments[0] &&
            document.querySelector(".rec-status").textContent.includes("录音中");`,
    { args: [now], timeoutMs: 20000 },
  );

  seen = new Set(visibleWindows());
  const pid = requestClose(app);
  await answerNextDialog({ keys: ["shift+Tab", "Return"] }, seen);
  await gone(pid, "the program to end once the host chose to close");
  await runs.end(app);
  // The program ended in order: the last segment's header states all it holds.
  for (const file of segmentFiles(recordings))
    assert.equal(declaredBytes(file), dataBytes(file), file);

  app = await restarted(dirs);
  s = app.session;
  await toastStarting(s, RECOVERED);
  await openRecordingView(s);
  await listedTakes(s, 1);
  assert.ok((await firstTakeDetails(s)).seconds >= 120);
});

test("a writer held up past what the queue holds tells of the audio lost and marks the take", async () => {
  const { s } = await runs.recording("13800005604", {
    ...syntheticInput,
    LUMARO_TEST_WRITER_DELAY_MS: "1000",
  });
  await watchToasts(s);
  await clickButton(s, "开始录音");
  const notice = await toastStarting(s, "录音写入跟不上，已丢失约 ");
  assert.match(
    notice,
    /^录音写入跟不上，已丢失约 \d+\.\d 秒音频（录音仍在继续），请检查磁盘$/,
  );
  assert.match(await text(s, ".rec-dropped"), /^已丢失约 \d+\.\d 秒$/);
  await clickButton(s, "停止并保存");
  await listedTakes(s, 1);
  const take = await firstTakeDetails(s);
  assert.match(take.rest.at(-1), /^丢失约 \d+\.\d 秒$/);
});
