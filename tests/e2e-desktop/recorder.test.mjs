// Recording through the real program's bridge with the synthetic input device.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { after, test } from "node:test";
import { dirname, join } from "node:path";
import { programPid } from "./support/processes.mjs";
import { appDataDir, freshDirs, launch } from "./support/webdriver.mjs";

const synthetic = {
  LUMARO_AUDIO_INPUT: "synthetic",
  LUMARO_SYNTHETIC_NAME: "调音台 输入",
  LUMARO_SYNTHETIC_RATE: "8000",
  LUMARO_SYNTHETIC_CHANNELS: "1",
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const apps = [];
after(async () => {
  for (const app of apps) await app.close();
});

async function start() {
  const dirs = freshDirs();
  const app = await launch({ dirs, env: synthetic });
  apps.push(app);
  return { app, recordings: join(appDataDir(dirs), "recordings") };
}

async function ok(app, command, args) {
  const r = await app.session.invoke(command, args);
  assert.equal(r.ok, true, `${command}: ${r.error}`);
  return r.value;
}

function header(bytes) {
  return {
    riff: bytes.subarray(0, 4).toString("latin1"),
    riffSize: bytes.readUInt32LE(4),
    rate: bytes.readUInt32LE(24),
    bits: bytes.readUInt16LE(34),
    dataSize: bytes.readUInt32LE(40),
  };
}

test("start, status, pause and stop through the bridge; the page fetches the segment", async () => {
  const { app, recordings } = await start();
  assert.deepEqual(await ok(app, "list_input_devices"), [
    { id: "调音台 输入", name: "调音台 输入", is_default: true },
  ]);
  const opened = await ok(app, "start_recording", {
    config: { device_id: "调音台 输入", bit_depth: 16, sample_rate: 44100 },
  });
  assert.deepEqual(opened, { sample_rate: 8000, channels: 1, bit_depth: 16 });
  const again = await app.session.invoke("start_recording", {});
  assert.deepEqual([again.ok, again.error], [false, "已有录音会话进行中"]);

  await sleep(800);
  const running = await ok(app, "rec_status");
  // The driver hands objects back with their keys reordered: read the order in the page.
  const keys = await app.session.executeAsync(
    `window.__LUMARO__.core.invoke("rec_status").then((v) => done(Object.keys(v).join(",")));`,
  );
  assert.equal(keys, "state,duration_sec,bytes,rms,peak,clip,silent_detected");
  assert.equal(running.state, "recording");
  assert.ok(running.duration_sec > 0.3, `duration ${running.duration_sec}`);
  // Bytes and frames are read one after the other while blocks of 10 ms arrive.
  assert.ok(
    Math.abs(running.bytes - running.duration_sec * 16000) <= 160,
    `${running.bytes}`,
  );
  assert.ok(
    running.peak > 0.24 && running.peak <= 0.25,
    `peak ${running.peak}`,
  );
  assert.equal(running.clip, false);

  assert.equal(await ok(app, "pause_recording"), null);
  const paused = await ok(app, "rec_status");
  await sleep(300);
  const stillPaused = await ok(app, "rec_status");
  assert.equal(stillPaused.state, "paused");
  assert.equal(stillPaused.bytes, paused.bytes);
  assert.equal(await ok(app, "resume_recording"), null);
  await sleep(300);

  const stopped = await ok(app, "stop_recording");
  assert.equal(stopped.files.length, 1);
  const [file] = stopped.files;
  assert.equal(dirname(file.path), recordings);
  assert.match(file.path, /\/rec-\d+-0\.wav$/);
  assert.ok(file.bytes > paused.bytes);
  assert.equal(file.duration_sec, file.bytes / 16000);
  assert.equal(stopped.duration_sec, file.duration_sec);
  assert.equal((await ok(app, "rec_status")).state, "idle");
  const none = await app.session.invoke("stop_recording");
  assert.deepEqual([none.ok, none.error], [false, "没有进行中的录音"]);

  const fetched = await app.session.executeAsync(
    `fetch(window.__LUMARO__.core.convertFileSrc(arguments[0])).then(
       async (r) => done({ status: r.status, bytes: Array.from(new Uint8Array(await r.arrayBuffer())) }),
       (e) => done({ status: 0, error: String(e) }));`,
    [file.path],
  );
  assert.equal(fetched.status, 200, fetched.error);
  const bytes = Buffer.from(fetched.bytes);
  assert.deepEqual(bytes, readFileSync(file.path));
  assert.equal(bytes.length, 44 + file.bytes);
  assert.deepEqual(header(bytes), {
    riff: "RIFF",
    riffSize: 36 + file.bytes,
    rate: 8000,
    bits: 16,
    dataSize: file.bytes,
  });
  assert.ok(
    bytes.subarray(44).some((b) => b !== 0),
    "the tone is in the file",
  );
});

test("SIGTERM during a recording finishes the segment's header exactly", async () => {
  const { app, recordings } = await start();
  await ok(app, "start_recording", { config: { bit_depth: 16 } });
  await sleep(1500);
  const pid = programPid(app.driver.child.pid);
  assert.ok(pid, "the program's process");
  process.kill(pid, "SIGTERM");
  for (let i = 0; i < 150 && programPid(app.driver.child.pid); i++)
    await sleep(100);
  assert.equal(programPid(app.driver.child.pid), null, "the program ended");

  const [name] = readdirSync(recordings);
  const bytes = readFileSync(join(recordings, name));
  assert.ok(bytes.length > 44 + 4000, `length ${bytes.length}`);
  assert.equal(header(bytes).dataSize, bytes.length - 44);
  assert.equal(header(bytes).riffSize, bytes.length - 8);
});
