// A host renames a playlist three times while another device's rename is already in the cloud:
// the cloud's name stays, the host's last name survives in one conflict copy that the sidebar
// lists, counts and opens, and renaming the copy sends it whole to the other device.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  frameStore,
  openFramePage,
  waitForFrameStore,
} from "./support/framePage.mjs";
import { signInOtherDevice } from "./support/otherDevice.mjs";
import { startPageBench } from "./support/pageBench.mjs";

const PHONE = "13800007020";
const COPY_MARK = "（冲突副本 · 待处理）";

let bench;

before(async () => {
  bench = await startPageBench("frame");
});

after(() => bench?.close());

test("queued edits meeting another device's edit end in one copy the host finds and shares", async () => {
  const { page, errors } = await openFramePage(bench, PHONE);
  await waitForFrameStore(page, (s) => s.lastSyncAt !== null);
  const other = await signInOtherDevice(bench.cloud, PHONE);
  await other.createPlaylist({ id: "pl-c", name: "暖场" });
  await frameStore(page, (s) => s.syncNow());
  await page
    .locator(".side-playlists .side-item", { hasText: "暖场" })
    .waitFor();

  await other.call("/sync/push", {
    cursor: 0,
    ops: [
      {
        op_id: "other-rename",
        entity_type: "playlist",
        entity_id: "pl-c",
        op_type: "update",
        payload: { name: "迎宾曲目", updated_at: Date.now() },
        base_version: 1,
      },
    ],
  });
  // Each keystroke of the new name is one queued edit on the host's device.
  const notice = await frameStore(page, async (s) => {
    for (const name of ["开", "开场", "开场曲目"])
      await s.renamePlaylist("pl-c", name);
    await s.syncNow();
    return window.frameHarness.store.getState().toast;
  });
  assert.deepEqual(notice, {
    text: "有 1 条内容在其他设备被修改，已保留冲突副本",
    kind: "warn",
  });

  const items = page.locator(".side-playlists .side-item");
  await items.filter({ hasText: "迎宾曲目" }).waitFor();
  const copies = items.filter({ hasText: COPY_MARK });
  assert.equal(await copies.count(), 1);
  assert.match(await copies.innerText(), /开场曲目（冲突副本 · 待处理）/);
  const line = page.locator(".side-conflicts");
  assert.equal(
    (await line.innerText()).replace(/\s+/g, ""),
    "有1条冲突副本待处理（音乐播放1）",
  );
  await frameStore(page, (s) => s.setView("scripts"));
  await line.getByRole("button", { name: "音乐播放 1" }).click();
  await waitForFrameStore(page, (s) => s.view === "music");

  // The host keeps the copy under a name of its own; the other device receives it whole.
  const copyId = await frameStore(
    page,
    (s) => s.playlists.find((p) => p.id.startsWith("pl-c__conflict_"))?.id,
  );
  await frameStore(
    page,
    (s, id) => s.renamePlaylist(id, "开场曲目（保留）"),
    copyId,
  );
  await frameStore(page, (s) => s.syncNow());
  const pulled = await other.get("/sync/pull?cursor=0&limit=500");
  const copy = pulled.ops.find((op) => op.entity_id === copyId);
  assert.ok(copy, "the copy reached the cloud");
  assert.equal(copy.payload.name, "开场曲目（保留）");
  assert.equal(copy.payload.loop_mode, "sequence");
  assert.equal(copy.payload.conflict, 1);
  assert.deepEqual(errors, []);
});
