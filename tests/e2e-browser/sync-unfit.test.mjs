// Records of the wrong shape that another device pushed reach the page through a pull: they are
// passed over and counted, the rest is stored, and every view still opens, before and after a
// reload.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  frameStore,
  openFramePage,
  waitForFrameStore,
} from "./support/framePage.mjs";
import { signInOtherDevice } from "./support/otherDevice.mjs";
import { startPageBench } from "./support/pageBench.mjs";
import { readTable } from "./support/pageDb.mjs";

const PHONE = "13800007010";
const CARDS = [
  ["音乐播放", "music"],
  ["档期管理", "schedule"],
  ["现场执行", "stage"],
  ["台词管理", "scripts"],
];

let bench;

before(async () => {
  bench = await startPageBench("frame");
});

after(() => bench?.close());

async function everyViewOpens(page) {
  for (const [label, view] of CARDS) {
    await page.locator(".fn-card", { hasText: label }).click();
    await page.locator(`[data-view=${view}]`).first().waitFor();
    assert.equal(await page.locator("[role=alert]").count(), 0, label);
  }
}

test("a pulled record whose fields do not fit is passed over, counted, and breaks no view", async () => {
  const { page, errors } = await openFramePage(bench, PHONE);
  // The workbench shows before the sign-in's snapshot is in: records pushed meanwhile would
  // come with the snapshot instead of the pull under test.
  await waitForFrameStore(page, (s) => s.lastSyncAt !== null);
  const other = await signInOtherDevice(bench.cloud, PHONE);
  const now = Date.now();
  const base = { version: 1, created_at: now, updated_at: now };
  await other.create("playlist", [
    { ...base, id: "pl-obj", name: { a: 1 }, sort_order: 0 },
    { ...base, id: "pl-ok", name: "晚宴", sort_order: 1 },
  ]);
  await other.create("event", [
    { ...base, id: "ev-bad", title: "婚礼", event_date: 20261224 },
  ]);

  // The notice is read as the sync ends, not raced against its 2.6 s.
  const notice = await frameStore(page, async (s) => {
    await s.syncNow();
    return window.frameHarness.store.getState().toast;
  });
  assert.equal(notice?.kind, "warn");
  assert.match(notice.text, /，跳过 2 条格式不符的数据$/);
  assert.deepEqual(
    (await readTable(page, "playlists")).map((p) => p.id),
    ["pl-ok"],
  );
  assert.deepEqual(await readTable(page, "events"), []);
  await page
    .locator(".side-playlists .side-item", { hasText: "晚宴" })
    .waitFor();
  await everyViewOpens(page);

  await page.reload();
  await page.locator("#workbench").waitFor();
  await everyViewOpens(page);
  assert.deepEqual(errors, []);
});
