// The store's song import against a real lumaro-cloud: two songs imported on one device are
// uploaded (the cloud keeps their bytes, the same content once), and a second signed-in device
// of the account plays one of them from the cloud.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { PAGE_API_ORIGIN, routeToCloud } from "./support/cloud.mjs";
import { startPageBench } from "./support/pageBench.mjs";
import { monoWav16 } from "./support/wav.mjs";

// Each test signs in to an account of its own.
const UPLOAD_PHONE = "13900139000";
const PLAYBACK_PHONE = "13900139001";

/** A mono 16-bit PCM WAV of a sine tone. */
function toneWav(frequency, seconds = 1, rate = 8000) {
  return monoWav16(rate, Math.round(seconds * rate), (i) =>
    Math.round(12000 * Math.sin((2 * Math.PI * frequency * i) / rate)),
  );
}

/** Every file below `dir`, by name. */
async function filesBelow(dir) {
  const found = new Map();
  for (const entry of await readdir(dir, {
    withFileTypes: true,
    recursive: true,
  })) {
    if (entry.isFile())
      found.set(entry.name, join(entry.parentPath ?? entry.path, entry.name));
  }
  return found;
}

describe("song import and cloud playback against lumaro-cloud", () => {
  let bench, pages, cloud;
  const first = toneWav(440);
  const second = toneWav(660);

  before(async () => {
    bench = await startPageBench("store");
    ({ pages, cloud } = bench);
  });

  after(() => bench?.close());

  async function openDevice(phone) {
    const context = await bench.newContext();
    await routeToCloud(context, cloud);
    const page = await context.newPage();
    const requests = [];
    const errors = [];
    page.on("request", (request) => requests.push(request.url()));
    page.on("pageerror", (error) => errors.push(error));
    await page.goto(pages.url + "/store.html");
    await page.waitForFunction(() => window.storeHarness !== undefined);
    const call = (fn, arg) => page.evaluate(fn, arg);
    await call((phone) => window.storeHarness.api.sendSms(phone), phone);
    const code = await cloud.signInCode(phone);
    await call(
      ([phone, code]) =>
        window.storeHarness.store.getState().login(phone, code),
      [phone, code],
    );
    return { page, call, requests, errors };
  }

  const snapshot = (device) =>
    device.call(() => window.storeHarness.snapshot());
  const asFile = (name, bytes) => ({ name, type: "", bytes: [...bytes] });

  /** A playlist with the two songs imported into it. */
  async function importBoth(device) {
    await device.call(() =>
      window.storeHarness.store.getState().createPlaylist("婚礼进场"),
    );
    await device.call(
      (files) => window.storeHarness.importFiles(files),
      [asFile("first.wav", first), asFile("second.WAV", second)],
    );
    return snapshot(device);
  }

  it("imports two songs and uploads their bytes, the same content once", async () => {
    const device = await openDevice(UPLOAD_PHONE);
    let state = await importBoth(device);
    assert.equal(state.logged, true);
    assert.deepEqual(
      state.songs.map((s) => [s.title, s.source, s.sort_order]),
      [
        ["first", "cloud", 0],
        ["second", "cloud", 1],
      ],
    );
    assert.equal(state.pendingOps, 0, "the upload's changes were pushed");
    assert.ok(state.songs.every((s) => /^[0-9a-f]{64}$/.test(s.file_hash)));
    assert.ok(
      state.songs.every((s) => Math.abs(s.duration_ms - 1000) <= 50),
      "durations were probed",
    );

    await device.call(
      (files) => window.storeHarness.importFiles(files),
      [asFile("first-again.wav", first)],
    );
    state = await snapshot(device);
    const [a, b, again] = state.songs;
    assert.equal(
      again.cloud_key,
      a.cloud_key,
      "the same content maps to the same cloud file",
    );
    assert.notEqual(a.cloud_key, b.cloud_key);

    const listed = await device.call(() => window.storeHarness.api.files());
    assert.deepEqual(
      listed.map((f) => f.id).sort(),
      [a.cloud_key, b.cloud_key].sort(),
    );
    const stored = await filesBelow(cloud.dataDir);
    assert.deepEqual(await readFile(stored.get(a.cloud_key)), first);
    assert.deepEqual(await readFile(stored.get(b.cloud_key)), second);
    assert.deepEqual(device.errors, []);
  });

  it("a second signed-in device plays a song from the cloud", async () => {
    const uploaded = (await importBoth(await openDevice(PLAYBACK_PHONE))).songs;
    assert.equal(uploaded.length, 2);
    assert.ok(uploaded.every((s) => s.source === "cloud" && s.cloud_key));
    const device = await openDevice(PLAYBACK_PHONE);
    const state = await snapshot(device);
    const song = state.songs.find((s) => s.title === "second");
    assert.equal(song.cloud_key, uploaded[1].cloud_key);
    assert.equal(
      await device.call(() => window.storeHarness.localdb.localBlobs.count()),
      0,
    );

    await device.call(async (id) => {
      const h = window.storeHarness;
      await h.store
        .getState()
        .playSong(h.store.getState().songs.find((s) => s.id === id));
    }, song.id);
    const playing = await snapshot(device);
    assert.notEqual(playing.toast?.kind, "err", playing.toast?.text);
    assert.equal(playing.playing, true);
    assert.equal(playing.currentSongId, song.id);
    assert.equal(playing.loadingSongId, null);

    const streamed = device.requests.filter((url) =>
      url.startsWith(`${PAGE_API_ORIGIN}/v1/files/stream/${song.cloud_key}?`),
    );
    assert.equal(
      streamed.length,
      1,
      "the song was fetched once from its signed cloud address",
    );
    assert.ok(
      device.requests.includes(
        `${PAGE_API_ORIGIN}/v1/files/${song.cloud_key}/url`,
      ),
    );
    await device.page.waitForFunction(
      () => window.storeHarness.audioEngine.positionMs() > 100,
    );
    assert.equal(
      await device.call(
        () => window.storeHarness.audioEngine.currentSong()?.id,
      ),
      song.id,
    );
    assert.deepEqual(device.errors, []);
  });
});
