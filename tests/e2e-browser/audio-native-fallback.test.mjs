// Decoding through the desktop program's decoder when the web engine cannot decode a file: a
// fake bridge stands in for the desktop program in the page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openAudioPage } from "./support/audioPage.mjs";
import { monoWav16 } from "./support/wav.mjs";

const ASSET_ORIGIN = "https://asset.test";
const WAV_PATH = "C:\\Users\\主持 人\\AppData\\decode-cache\\dec-1-0.wav";
const MISSING_PATH = "C:\\Users\\主持 人\\AppData\\decode-cache\\gone.wav";

/** A 16-bit mono WAV of half a second at 22,050 Hz. */
function nativeWav() {
  const rate = 22050;
  return monoWav16(rate, rate / 2, (i) => (i % 2 ? 8000 : -8000));
}

/** Runs in the page before its modules: the desktop bridge, recording every command. */
function installFakeBridge({ origin, wavPath }) {
  window.nativeCalls = [];
  window.nativeWavPath = wavPath;
  window.__LUMARO__ = {
    core: {
      invoke: async (command, args) => {
        window.nativeCalls.push({
          command,
          isBytes: args.data instanceof Uint8Array,
          bytes: Array.from(args.data.subarray(0, 4)),
          size: args.data.length,
        });
        return { wav_path: window.nativeWavPath, duration_sec: 0.5 };
      },
      convertFileSrc: (path) => `${origin}/${encodeURIComponent(path)}`,
    },
  };
}

let desktop;
let browserOnly;

before(async () => {
  desktop = await openAudioPage({
    initScript: {
      content: `(${installFakeBridge})(${JSON.stringify({ origin: ASSET_ORIGIN, wavPath: WAV_PATH })})`,
    },
  });
  await desktop.page.route(`${ASSET_ORIGIN}/**`, (route) => {
    const path = decodeURIComponent(
      new URL(route.request().url()).pathname.slice(1),
    );
    const headers = { "Access-Control-Allow-Origin": "*" };
    if (path !== WAV_PATH) return route.fulfill({ status: 404, headers });
    return route.fulfill({
      status: 200,
      headers,
      contentType: "audio/wav",
      body: nativeWav(),
    });
  });
  browserOnly = await openAudioPage();
  await desktop.page.evaluate(defineUndecodable);
  await browserOnly.page.evaluate(defineUndecodable);
});

after(async () => {
  assert.deepEqual(desktop.errors, []);
  assert.deepEqual(browserOnly.errors, []);
  await desktop.close();
  await browserOnly.close();
});

/** Bytes that no decoder accepts, standing in for a format the web engine lacks. */
function defineUndecodable() {
  window.undecodable = () =>
    new Blob([new Uint8Array([0x4d, 0x41, 0x43, 0x20, 1, 2, 3, 4, 5, 6])]);
}

async function resetCalls(page, wavPath = WAV_PATH) {
  await page.evaluate((path) => {
    window.nativeCalls = [];
    window.nativeWavPath = path;
  }, wavPath);
}

test("a file the web engine cannot decode is decoded by the native decoder", async () => {
  await resetCalls(desktop.page);
  const result = await desktop.page.evaluate(async () => {
    const blob = window.undecodable();
    const buffer = await window.audioHarness.decodeWithNativeFallback(blob);
    return {
      duration: buffer.duration,
      channels: buffer.numberOfChannels,
      calls: window.nativeCalls,
    };
  });
  assert.ok(
    Math.abs(result.duration - 0.5) < 0.01,
    `duration ${result.duration}`,
  );
  assert.equal(result.channels, 1);
  assert.deepEqual(result.calls, [
    {
      command: "decode_audio",
      isBytes: true,
      bytes: [0x4d, 0x41, 0x43, 0x20],
      size: 10,
    },
  ]);
});

test("native output that cannot be fetched fails with its own text", async () => {
  await resetCalls(desktop.page, MISSING_PATH);
  const message = await desktop.page.evaluate(async () => {
    const blob = window.undecodable();
    return window.audioHarness.decodeWithNativeFallback(blob).then(
      () => "decoded",
      (error) => error.message,
    );
  });
  assert.equal(message, "读取内核解码输出失败");
});

test("a type the web engine is not trusted with goes to the native decoder first", async () => {
  await resetCalls(desktop.page);
  const result = await desktop.page.evaluate(async () => {
    const { decodeAudioSmart, encodeWav } = window.audioHarness;
    // Decodable by the web engine, but hinted as FLAC.
    const blob = encodeWav([new Float32Array(4410)], 44100);
    const buffer = await decodeAudioSmart(blob, "D:\\婚礼\\入场.FLAC");
    return {
      duration: buffer.duration,
      commands: window.nativeCalls.map((c) => c.command),
    };
  });
  assert.deepEqual(result.commands, ["decode_audio"]);
  assert.ok(
    Math.abs(result.duration - 0.5) < 0.01,
    "the native decoder's output was used",
  );
});

test("the engine plays a song that only the native decoder can read", async () => {
  await resetCalls(desktop.page);
  const result = await desktop.page.evaluate(async () => {
    const { AudioEngine, createPositionStore } = window.audioHarness;
    const engine = new AudioEngine({ position: createPositionStore() });
    const url = URL.createObjectURL(window.undecodable());
    let failure = null;
    await engine.play({ id: "ape", local_path: "C:\\歌\\song.mp3" }, url, {
      fadeInMs: 0,
      fadeOutMs: 0,
      volume: 1,
      crossfadeMs: 0,
      onError: (error) => (failure = String(error)),
    });
    const playing = engine.isPlaying();
    engine.stop();
    return {
      playing,
      failure,
      commands: window.nativeCalls.map((c) => c.command),
    };
  });
  assert.deepEqual(result, {
    playing: true,
    failure: null,
    commands: ["decode_audio"],
  });
});

test("without the bridge the web engine's error is raised and nothing native is tried", async () => {
  const result = await browserOnly.page.evaluate(async () => {
    const blob = window.undecodable();
    const { decodeWithNativeFallback, decodeAudioSmart } = window.audioHarness;
    const fallback = await decodeWithNativeFallback(blob).catch(
      (error) => error.name,
    );
    const smart = await decodeAudioSmart(blob, "song.flac").catch(
      (error) => error.name,
    );
    return { fallback, smart, bridge: window.__LUMARO__ === undefined };
  });
  assert.deepEqual(result, {
    fallback: "EncodingError",
    smart: "EncodingError",
    bridge: true,
  });
});
