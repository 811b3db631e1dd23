// The page's data layer against a real lumaro-cloud: two devices of one account editing
// offline, then synchronising, and a fresh page loading the account's snapshot.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { routeToCloud } from "./support/cloud.mjs";
import { startPageBench } from "./support/pageBench.mjs";

// Each test signs in to an account of its own.
const TWO_DEVICES_PHONE = "13800138000";
const SNAPSHOT_PHONE = "13800138001";
const CONFLICT_SUFFIX = "（冲突副本 · 待处理）";

describe("data layer against lumaro-cloud", () => {
  let bench, pages, cloud;

  before(async () => {
    bench = await startPageBench("data");
    ({ pages, cloud } = bench);
  });

  after(() => bench?.close());

  /** A device: its own browser storage, routed to the cloud, with the data layer loaded. */
  async function openDevice() {
    const context = await bench.newContext();
    const link = await routeToCloud(context, cloud);
    const page = await context.newPage();
    page.on("pageerror", (error) => console.error("page error:", error));
    await page.goto(pages.url + "/data.html");
    await page.waitForFunction(() => window.dataLayer !== undefined);
    const call = (fn, arg) => page.evaluate(fn, arg);
    return { page, link, call };
  }

  async function signIn(device, phone) {
    await device.call((phone) => window.dataLayer.api.sendSms(phone), phone);
    const code = await cloud.signInCode(phone);
    await device.call(
      ([phone, code]) => window.dataLayer.signIn(phone, code),
      [phone, code],
    );
    return device.call(() => window.dataLayer.loadSnapshot());
  }

  const dump = (device) => device.call(() => window.dataLayer.dump());
  const syncAll = (device) =>
    device.call(() =>
      window.dataLayer.attempt(() => window.dataLayer.syncAll()),
    );
  const queued = (device) =>
    device.call(async () => (await window.dataLayer.queuedOps()).length);
  const withoutCopies = (data) => ({
    ...data,
    script: data.script.filter((s) => !s.id.includes("__conflict_")),
  });

  /** A playlist and a script, written on `device`. */
  const createPlaylistAndScript = (device) =>
    device.call(async () => {
      const d = window.dataLayer;
      await d.createRecord("playlist", {
        id: "p1",
        name: "暖场",
        sort_order: 0,
        loop_mode: "sequence",
        p1_mode: 0,
        locked: 0,
        version: 1,
        created_at: 1,
        updated_at: 1,
        deleted_at: null,
      });
      await d.createRecord("script", {
        id: "s1",
        title: "开场白",
        content: "各位来宾",
        category_id: null,
        tags: [],
        is_favorite: 0,
        word_count: 4,
        version: 1,
        created_at: 1,
        updated_at: 1,
        deleted_at: null,
      });
    });

  it("two devices edit offline, sync and converge with one conflict copy", async () => {
    const deviceA = await openDevice();
    const deviceB = await openDevice();

    await signIn(deviceA, TWO_DEVICES_PHONE);
    await createPlaylistAndScript(deviceA);
    assert.deepEqual(await syncAll(deviceA), {
      ok: true,
      value: { applied: 2, conflicts: 0, pulled: 0, skipped: 0 },
    });

    const snapshotB = await signIn(deviceB, TWO_DEVICES_PHONE);
    assert.equal(snapshotB.playlist, 1);
    assert.equal(snapshotB.script, 1);
    assert.deepEqual(await dump(deviceB), await dump(deviceA));

    deviceA.link.offline = true;
    deviceB.link.offline = true;
    await deviceA.call(async () => {
      const d = window.dataLayer;
      await d.updateRecord("script", "s1", { title: "A 的开场白" });
      await d.createRecord("event", {
        id: "e1",
        title: "张王婚礼",
        event_date: "2027-05-01",
        status: "pending",
        version: 1,
        created_at: 2,
        updated_at: 2,
        deleted_at: null,
      });
    });
    await deviceB.call(async () => {
      const d = window.dataLayer;
      await d.updateRecord("script", "s1", { title: "B 的开场白" });
      await d.updateRecord("playlist", "p1", { name: "暖场（新）" });
      await d.createRecord("client", {
        id: "c1",
        name: "王女士",
        phone: null,
        wechat: null,
        source: null,
        notes: null,
        tags: [],
        version: 1,
        created_at: 3,
        updated_at: 3,
        deleted_at: null,
      });
    });
    const offline = await syncAll(deviceA);
    assert.equal(offline.ok, false);
    assert.equal(await queued(deviceA), 2, "a failed push keeps the queue");

    deviceA.link.offline = false;
    deviceB.link.offline = false;
    assert.deepEqual(await syncAll(deviceA), {
      ok: true,
      value: { applied: 2, conflicts: 0, pulled: 0, skipped: 0 },
    });
    // B pulls A's script and event, and its own edit of A's playlist comes back as stored.
    assert.deepEqual(await syncAll(deviceB), {
      ok: true,
      value: { applied: 2, conflicts: 1, pulled: 3, skipped: 0 },
    });
    assert.deepEqual(await syncAll(deviceA), {
      ok: true,
      value: { applied: 0, conflicts: 0, pulled: 2, skipped: 0 },
    });

    const [a, b] = [await dump(deviceA), await dump(deviceB)];
    assert.deepEqual(withoutCopies(b), a);
    assert.equal(a.script.find((s) => s.id === "s1").title, "A 的开场白");
    assert.equal(a.playlist[0].name, "暖场（新）");
    assert.deepEqual(
      a.client.map((c) => c.id),
      ["c1"],
    );
    assert.deepEqual(
      b.event.map((e) => e.id),
      ["e1"],
    );

    const copies = b.script.filter((s) => s.id.includes("__conflict_"));
    assert.equal(copies.length, 1);
    assert.match(copies[0].id, /^s1__conflict_\d+$/);
    assert.equal(copies[0].title, "B 的开场白" + CONFLICT_SUFFIX);
    assert.equal(copies[0].conflict, 1);
    assert.equal(await queued(deviceB), 0, "a conflict copy is not queued");
  });

  it("a fresh page loads the account's snapshot", async () => {
    const writer = await openDevice();
    await signIn(writer, SNAPSHOT_PHONE);
    await createPlaylistAndScript(writer);
    assert.deepEqual(await syncAll(writer), {
      ok: true,
      value: { applied: 2, conflicts: 0, pulled: 0, skipped: 0 },
    });
    const fresh = await openDevice();
    assert.equal(await fresh.call(() => window.dataLayer.getCursor()), 0);
    const counts = await signIn(fresh, SNAPSHOT_PHONE);
    const expected = await dump(writer);
    assert.deepEqual(
      [expected.playlist.length, expected.script.length],
      [1, 1],
    );
    for (const [type, rows] of Object.entries(expected))
      assert.equal(counts[type] ?? 0, rows.length, type);
    assert.deepEqual(await dump(fresh), expected);
    assert.ok((await fresh.call(() => window.dataLayer.getCursor())) > 0);
  });
});
