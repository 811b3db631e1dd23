// Every view of the real program at its minimum window (1280×720), in both themes: each visible
// control lies inside the window or a card that scrolls, and none lies under another.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { cutCardLabelsScript } from "../support/cardLabels.mjs";
import {
  reachabilityScript,
  rowsInViewScript,
  VIEW_CARDS,
} from "../support/reachability.mjs";
import {
  startWithPushedPlaylist,
  toneSong,
} from "./support/pushedPlaylist.mjs";
import {
  clickButton,
  openPlaylist,
  openView,
  signIn,
} from "./support/signIn.mjs";

const PHONE = "13800007272";

let cloud;
let app;
before(async () => {
  const titles = ["入场曲", "交换戒指", "切蛋糕", "敬酒", "送客", "开场"];
  // Twelve: enough to fill the locked list's ten rows at the minimum window.
  const songs = [...titles, ...titles.map((t) => `${t}（二）`)].map(
    (title, i) => toneSong(`s-reach-${i}`, title),
  );
  ({ cloud, app } = await startWithPushedPlaylist(
    PHONE,
    { id: "pl-reach", name: "婚礼进行曲" },
    songs,
  ));
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

async function audit(s, label, faults) {
  for (const theme of ["light", "dark"]) {
    await s.executeAsync(
      `document.documentElement.dataset.theme = arguments[0];
       requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
      [theme],
    );
    const found = [
      ...(await s.execute(reachabilityScript)),
      ...(await s.execute(cutCardLabelsScript)),
    ];
    for (const fault of found) {
      faults.push(`${label} ${theme}: ${fault}`);
    }
  }
}

test("every control of every view is reachable in the program's 1280×720 window", async () => {
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await openPlaylist(s, "婚礼进行曲");
  await s.waitFor(
    `return document.querySelectorAll("[data-view=music] [data-drag-id]").length >= 10;`,
    {
      timeoutMs: 20000,
    },
  );
  await s.cmd("POST", "/window/rect", { width: 1280, height: 720 });
  assert.deepEqual(
    await s.waitFor(
      `return innerWidth === 1280 && innerHeight === 720 && [innerWidth, innerHeight];`,
    ),
    [1280, 720],
  );
  const faults = [];
  for (const [label, view] of VIEW_CARDS) {
    await openView(s, label, view);
    await audit(s, label, faults);
  }
  await s.execute(
    `[...document.querySelectorAll(".sidebar .side-item")].find((e) => e.textContent.includes("设置")).click();`,
  );
  await s.waitFor(
    `return document.querySelector("[data-view=settings]") !== null;`,
  );
  await audit(s, "设置", faults);

  await openView(s, "档期管理", "schedule");
  await clickButton(s, "新建档期");
  await s.waitFor(
    `return document.querySelector("[aria-modal=true]") !== null;`,
  );
  await audit(s, "新建档期", faults);

  if (faults.length > 0) await s.screenshot("desktop-views-reach");
  assert.deepEqual(faults, []);
});

test("at 1280×720 the locked show list keeps ten rows in view and a month shows its six weeks", async () => {
  const s = app.session;
  const inView = (selector) => s.execute(rowsInViewScript, [selector]);
  await s.executeAsync(
    `document.documentElement.dataset.theme = "light";
     requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
  );
  await openView(s, "音乐播放", "music");
  const toggleLock = (label) =>
    s.waitFor(
      `const b = [...document.querySelectorAll("[data-view=music] button")].find((e) => e.textContent.trim() === arguments[0]);
       if (b) b.click();
       return Boolean(b);`,
      { args: [label] },
    );
  await toggleLock("锁定歌单");
  await s.waitFor(
    `return document.querySelector(".warn-banner") !== null && document.querySelector(".toast") === null;`,
    { timeoutMs: 10000 },
  );
  const rows = await inView("[data-view=music] [data-drag-id]");
  await toggleLock("已锁定");
  assert.ok(rows >= 10, `${rows} rows of the locked list in view`);

  await openView(s, "档期管理", "schedule");
  assert.equal((await inView(".cal-cell")) / 7, 6);
});
