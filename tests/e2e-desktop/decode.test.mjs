// Native decoding in the real program: the page sends a FLAC file's bytes to decode_audio
// and fetches the cached WAV through the asset scheme.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { appDataDir, freshDirs, launch } from "./support/webdriver.mjs";

const dirs = freshDirs("lumaro-e2e-decode");
const cacheDir = join(appDataDir(dirs), "decode-cache");
const flacPath = join(dirs.root, "tone.flac");

let app;
before(async () => {
  execFileSync("ffmpeg", [
    ...["-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi"],
    ...[
      "-i",
      "sine=frequency=440:sample_rate=44100:duration=1",
      "-ac",
      "2",
      flacPath,
    ],
  ]);
  app = await launch({ dirs });
});
after(async () => {
  await app?.close();
  // The web process may still be writing its shader cache as it exits.
  rmSync(dirs.root, { recursive: true, force: true, maxRetries: 10 });
});

// Invokes a command with the file's bytes as a Uint8Array, as the page's own code does.
function invokeWithBytes(command, bytes, extra = {}) {
  return app.session.executeAsync(
    `const data = new Uint8Array(arguments[1]);
     window.__LUMARO__.core.invoke(arguments[0], { data, ...arguments[2] }).then(
       (v) => done({ ok: true, v, keys: Object.keys(v) }), (e) => done({ ok: false, e: String(e) }));`,
    [command, Array.from(bytes), extra],
  );
}

function fetchAsset(path) {
  return app.session.executeAsync(
    `fetch(window.__LUMARO__.core.convertFileSrc(arguments[0])).then(
       async (r) => done({ status: r.status, bytes: Array.from(new Uint8Array(await r.arrayBuffer())) }),
       (e) => done({ status: 0, error: String(e) }));`,
    [path],
  );
}

test("decode_audio writes the WAV that the page then fetches", async () => {
  const r = await invokeWithBytes("decode_audio", readFileSync(flacPath));
  assert.equal(r.ok, true, r.e);
  assert.deepEqual(r.keys, [
    "wav_path",
    "duration_sec",
    "sample_rate",
    "channels",
    "source_format",
    "source_bytes",
  ]);
  assert.equal(r.v.duration_sec, 1);
  assert.equal(r.v.sample_rate, 44100);
  assert.equal(r.v.channels, 2);
  assert.equal(r.v.source_bytes, 0);
  assert.match(r.v.wav_path, /\/decode-cache\/dec-\d+-\d+\.wav$/);

  const fetched = await fetchAsset(r.v.wav_path);
  assert.equal(fetched.status, 200, fetched.error);
  const wav = Buffer.from(fetched.bytes);
  assert.equal(wav.length, 176444);
  assert.equal(wav.toString("latin1", 0, 4), "RIFF");
  assert.equal(wav.readUInt32LE(24), 44100);
  assert.equal(wav.readUInt16LE(34), 16);
  assert.equal(wav.readUInt32LE(40), 176400);
  assert.deepEqual(wav, readFileSync(r.v.wav_path));
});

test("decode_waveform replies peaks; clear_decode_cache empties the folder", async () => {
  const r = await invokeWithBytes("decode_waveform", readFileSync(flacPath), {
    width: 50,
  });
  assert.equal(r.ok, true, r.e);
  assert.equal(r.v.peaks_min.length, 50);
  assert.equal(r.v.peaks_max.length, 50);
  for (const v of r.v.peaks_max) assert.ok(v > 0.05 && v <= 1, String(v));

  const bad = await invokeWithBytes(
    "decode_audio",
    Buffer.from("not audio at all"),
  );
  assert.deepEqual(bad, {
    ok: false,
    e: "无法识别音频格式: unsupported feature: core (probe): no suitable format reader found",
  });

  const files = readdirSync(cacheDir).length;
  assert.equal(files, 2);
  const cleared = await app.session.invoke("clear_decode_cache");
  assert.deepEqual(cleared, { ok: true, value: 2 });
  assert.deepEqual(readdirSync(cacheDir), []);
});
