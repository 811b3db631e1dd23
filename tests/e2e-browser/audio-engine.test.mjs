// The playback engine on a live audio context in Chromium: ends of segments, pause, seek and
// resume, overtaken plays, load failures, the decode cache and waveform bars.
import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { openAudioPage } from "./support/audioPage.mjs";
import { monoWav16 } from "./support/wav.mjs";

/** A 16-bit mono WAV of `seconds` at 8 kHz: a quiet tone, or silence. */
function wavBytes(seconds, amplitude = 0.25) {
  const rate = 8000;
  return monoWav16(rate, Math.round(seconds * rate), (i) =>
    Math.round(amplitude * Math.sin((2 * Math.PI * 440 * i) / rate) * 32767),
  );
}

let audio;
/** Requests the page made for each song path. */
const fetches = new Map();

before(async () => {
  audio = await openAudioPage();
  await audio.page.route("**/songs/**", (route) => {
    const path = new URL(route.request().url()).pathname;
    fetches.set(path, (fetches.get(path) ?? 0) + 1);
    if (path.includes("missing")) return route.fulfill({ status: 404 });
    const seconds = Number(/(\d+(?:\.\d+)?)s/.exec(path)?.[1] ?? 2);
    const amplitude = path.includes("silent") ? 0 : 0.25;
    return route.fulfill({
      status: 200,
      contentType: "audio/wav",
      body: wavBytes(seconds, amplitude),
    });
  });
  // One live engine per page, as in the app; each test starts from a stopped engine.
  await audio.page.evaluate(() => {
    const { AudioEngine, createPositionStore } = window.audioHarness;
    window.position = createPositionStore();
    window.engine = new AudioEngine({ position: window.position });
    window.options = (extra = {}) => ({
      fadeInMs: 0,
      fadeOutMs: 0,
      volume: 1,
      crossfadeMs: 0,
      ...extra,
    });
    window.sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    // Polls the page for a result instead of guessing how long it takes to come.
    window.until = async (check) => {
      while (!check()) await window.sleep(10);
    };
  });
});

beforeEach(async () => {
  fetches.clear();
  await audio.page.evaluate(() => window.engine.stop());
});

after(async () => {
  assert.deepEqual(audio.errors, []);
  await audio.close();
});

test("a segment's end ends the voice and the song that follows starts", async () => {
  const events = await audio.page.evaluate(async () => {
    const { engine, options, sleep } = window;
    const events = [];
    let followerStarted;
    const started = new Promise((resolve) => (followerStarted = resolve));
    const first = { id: "first", segment_start_ms: 200, segment_end_ms: 500 };
    const second = { id: "second" };
    await engine.play(first, "/songs/first-2s.wav", {
      ...options(),
      onEnded: () => {
        events.push(["ended", engine.isPlaying(), engine.positionMs()]);
        engine
          .play(second, "/songs/second-2s.wav", options())
          .then(followerStarted);
      },
    });
    events.push(["playing", engine.currentSong().id]);
    await Promise.race([started, sleep(3000)]);
    events.push(["playing", engine.isPlaying() && engine.currentSong().id]);
    return events;
  });
  assert.deepEqual(events, [
    ["playing", "first"],
    ["ended", false, 0],
    ["playing", "second"],
  ]);
});

test("a segment's end without a follower stops playback", async () => {
  const state = await audio.page.evaluate(async () => {
    const { engine, options, until } = window;
    let ended = 0;
    const song = { id: "short", segment_end_ms: 300 };
    await engine.play(song, "/songs/short-2s.wav", {
      ...options(),
      onEnded: () => ended++,
    });
    const during = engine.isPlaying();
    await until(() => ended > 0);
    return { during, after: engine.isPlaying(), ended };
  });
  assert.deepEqual(state, { during: true, after: false, ended: 1 });
});

test("seeking while paused stays paused at the clamped target and resumes there", async () => {
  const state = await audio.page.evaluate(async () => {
    const { engine, options, position } = window;
    const song = {
      id: "seg",
      duration_ms: 3000,
      segment_start_ms: 1000,
      segment_end_ms: 2500,
    };
    const url = "/songs/seg-3s.wav";
    await engine.play(song, url, options());
    engine.pause();
    await engine.seekTo(url, 200);
    const paused = [
      engine.isPlaying(),
      engine.positionMs(),
      position.getSnapshot(),
    ];
    await engine.seekTo(url, 2000);
    const moved = engine.positionMs();
    await engine.toggle(url);
    return {
      paused,
      moved,
      resumed: engine.isPlaying(),
      at: engine.positionMs(),
    };
  });
  assert.deepEqual(state.paused, [false, 1000, 1000]);
  assert.equal(state.moved, 2000);
  assert.equal(state.resumed, true);
  assert.ok(Math.abs(state.at - 2000) <= 40, `resumed at ${state.at}`);
});

test("pause after a seek resumes at the paused position, not at the seek target", async () => {
  const state = await audio.page.evaluate(async () => {
    const { engine, options, until } = window;
    const song = { id: "long", duration_ms: 4000 };
    const url = "/songs/long-4s.wav";
    await engine.play(song, url, options());
    await engine.seekTo(url, 1000);
    await until(() => engine.positionMs() > 1200);
    engine.pause();
    const pausedAt = engine.positionMs();
    await engine.toggle(url);
    return { pausedAt, resumedAt: engine.positionMs() };
  });
  assert.ok(state.pausedAt > 1150, `paused at ${state.pausedAt}`);
  assert.ok(
    Math.abs(state.resumedAt - state.pausedAt) <= 40,
    JSON.stringify(state),
  );
});

test("stop forgets the position: the next toggle starts at the segment start", async () => {
  const at = await audio.page.evaluate(async () => {
    const { engine, options, until } = window;
    const song = { id: "seg", duration_ms: 3000, segment_start_ms: 500 };
    const url = "/songs/restart-3s.wav";
    await engine.play(song, url, options());
    await until(() => engine.positionMs() > 600);
    engine.stop();
    const stopped = engine.positionMs();
    await engine.toggle(url);
    return [stopped, engine.positionMs()];
  });
  assert.equal(at[0], 0);
  assert.ok(Math.abs(at[1] - 500) <= 40, `restarted at ${at[1]}`);
});

test("of two quick plays only the later one sounds", async () => {
  const state = await audio.page.evaluate(async () => {
    const { engine, options } = window;
    const calls = [];
    const track = (name) =>
      options({
        onEnded: () => calls.push(name + " ended"),
        onError: () => calls.push(name + " error"),
      });
    const first = engine.play({ id: "a" }, "/songs/a-2s.wav", track("a"));
    const second = engine.play({ id: "b" }, "/songs/b-2s.wav", track("b"));
    await Promise.all([first, second]);
    return {
      song: engine.currentSong().id,
      playing: engine.isPlaying(),
      calls,
    };
  });
  assert.deepEqual(state, { song: "b", playing: true, calls: [] });
});

test("a source that cannot be fetched reports the HTTP status and nothing sounds", async () => {
  const state = await audio.page.evaluate(async () => {
    const { engine, options } = window;
    await engine.play({ id: "ok" }, "/songs/ok-2s.wav", options());
    let reported = null;
    await engine.play(
      { id: "gone" },
      "/songs/missing.wav",
      options({ onError: (error) => (reported = error.message) }),
    );
    return {
      reported,
      playing: engine.isPlaying(),
      song: engine.currentSong().id,
    };
  });
  // The last song that played stays the engine's song.
  assert.deepEqual(state, {
    reported: "音频加载失败 404",
    playing: false,
    song: "ok",
  });
});

test("one URL is fetched once for a play, a preload and the waveform at the same time", async () => {
  const bars = await audio.page.evaluate(async () => {
    const { engine, options } = window;
    const url = "/songs/shared-2s.wav";
    const [peaks] = await Promise.all([
      engine.getPeaks(url, 100),
      engine.preload(url),
      engine.getBuffer(url),
      engine.play({ id: "shared" }, url, options()),
    ]);
    return peaks;
  });
  assert.equal(fetches.get("/songs/shared-2s.wav"), 1);
  assert.equal(bars.length, 100);
  assert.equal(Math.max(...bars), 1);
});

test("the 13th decoded URL evicts the first one decoded, even after a play", async () => {
  await audio.page.evaluate(async () => {
    const { engine, options } = window;
    await engine.play({ id: "u1" }, "/songs/evict-1-0.2s.wav", options());
    for (let i = 2; i <= 13; i++)
      await engine.preload(`/songs/evict-${i}-0.2s.wav`);
    await engine.getBuffer("/songs/evict-1-0.2s.wav");
    await engine.getBuffer("/songs/evict-3-0.2s.wav");
  });
  assert.equal(fetches.get("/songs/evict-1-0.2s.wav"), 2);
  assert.equal(fetches.get("/songs/evict-3-0.2s.wav"), 1);
});

test("waveform bars: silence gives zeros, failures give an empty list", async () => {
  const result = await audio.page.evaluate(async () => {
    const { engine } = window;
    return {
      silent: await engine.getPeaks("/songs/silent-1s.wav", 50),
      missing: await engine.getPeaks("/songs/missing-peaks.wav"),
      empty: await engine.getPeaks(""),
    };
  });
  assert.deepEqual(result.silent, new Array(50).fill(0));
  assert.deepEqual(result.missing, []);
  assert.deepEqual(result.empty, []);
});

test("the position moves in the position store while a song sounds", async () => {
  const seen = await audio.page.evaluate(async () => {
    const { engine, options, position, until } = window;
    const seen = [];
    const ticks = [];
    engine.onTick = (ms) => ticks.push(ms);
    const unsubscribe = position.subscribe(() =>
      seen.push(position.getSnapshot()),
    );
    await engine.play({ id: "tick" }, "/songs/tick-2s.wav", options());
    await until(
      () => seen.length >= 5 && ticks.length >= 5 && seen.at(-1) > 150,
    );
    unsubscribe();
    engine.onTick = null;
    return { seen, ticks: ticks.length };
  });
  assert.ok(seen.seen.length >= 5, `published ${seen.seen.length} times`);
  assert.ok(seen.ticks >= 5);
  const last = seen.seen.at(-1);
  assert.ok(last > 150 && last < 2000, `last position ${last}`);
  assert.deepEqual(
    seen.seen,
    [...seen.seen].sort((a, b) => a - b),
  );
});
