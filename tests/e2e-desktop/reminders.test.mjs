// A booking today is announced through the desktop's notification service: a stand-in owns
// org.freedesktop.Notifications on a private session bus and records what it is asked to show.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { privateBus, startPrinting } from "./support/bus.mjs";
import { startCloud } from "./support/cloud.mjs";
import { buildDir, freshDirs, launch } from "./support/webdriver.mjs";
import { clickButton, signIn, type } from "./support/signIn.mjs";

// The day-of notice waits for 09:00; the program runs at noon of a zone chosen for that. The
// web engine reads only named zones (a POSIX string like "LMR-3" leaves it on UTC); the Etc
// zones count west as positive: "Etc/GMT-3" is three hours ahead of UTC.
const NOON_OFFSET_HOURS = 12 - new Date().getUTCHours();
const ZONE =
  NOON_OFFSET_HOURS === 0
    ? "Etc/GMT"
    : `Etc/GMT${NOON_OFFSET_HOURS > 0 ? "-" : "+"}${Math.abs(NOON_OFFSET_HOURS)}`;

function todayThere() {
  return new Date(Date.now() + NOON_OFFSET_HOURS * 3600_000)
    .toISOString()
    .slice(0, 10);
}

let cloud;
let app;
let bus;
let service;
const dirs = freshDirs("lumaro-reminders");
const shown = join(dirs.root, "notifications.txt");
const programEnv = () => ({ DBUS_SESSION_BUS_ADDRESS: bus.address, TZ: ZONE });

before(async () => {
  bus = await privateBus(dirs.root);
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address };
  const standIn = startPrinting(
    join(buildDir, "src/platform/notification_stand_in"),
    [shown],
    env,
  );
  service = standIn.child;
  assert.equal(await standIn.line, "ready");
  cloud = await startCloud();
  app = await launch({ dirs, env: programEnv() });
});

after(async () => {
  await app?.close();
  await cloud?.stop();
  service?.kill();
  bus?.child.kill();
});

function notices() {
  return existsSync(shown)
    ? readFileSync(shown, "utf8").split("\n").filter(Boolean)
    : [];
}

test("a booking today reaches the notification service", async () => {
  const s = app.session;
  await signIn(s, cloud, "13800005555");
  // The permission asks for a user gesture; a button of the test's own gives it one, as the
  // settings' reminder switch will.
  await s.execute(
    `const b = document.createElement("button");
     b.id = "grant-notifications";
     b.style = "position:fixed;top:0;left:0;z-index:999;width:80px;height:30px";
     b.onclick = () => Notification.requestPermission().then((r) => (window.grant = r));
     document.body.append(b);`,
  );
  await s.click(await s.findElement("#grant-notifications"));
  await s.waitFor(`return window.grant === "granted";`);

  await clickButton(s, "档期管理婚礼档期安排");
  await clickButton(s, "新建档期");
  await type(
    s,
    'input[placeholder="如：陈先生 & 林小姐 婚礼"]',
    "提醒测试婚礼",
  );
  assert.equal(
    await s.execute(
      `return document.querySelector('.event-editor input[type="date"]').value;`,
    ),
    todayThere(),
  );
  await clickButton(s, "保存");
  await s.waitFor(
    `return document.querySelector(".toast")?.textContent === "档期已创建";`,
  );
  assert.deepEqual(notices(), []);

  // The next start of the program checks at once, with the permission it was given.
  await app.close();
  app = await launch({ dirs, env: programEnv() });
  const again = app.session;
  await again.waitFor(`return document.getElementById("workbench") !== null;`, {
    timeoutMs: 30000,
  });
  const deadline = Date.now() + 45000;
  while (notices().length === 0 && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 200));
  }
  // Without a notice, what the page saw tells whether it asked for one at all.
  const seen = notices().length
    ? ""
    : await again.execute(
        `return JSON.stringify({ permission: Notification.permission, done: localStorage.getItem("pl_reminder_done"), at: new Date().toString() });`,
      );
  assert.deepEqual(
    notices(),
    ["Lumaro · 今日档期\t今天有 1 场：提醒测试婚礼 11:58"],
    seen,
  );
  assert.equal(
    await again.execute(`return localStorage.getItem("pl_reminder_done");`),
    JSON.stringify({ [`d-${todayThere()}`]: true }),
  );
});
