// The playback engine rendered by an offline context in Chromium: its gain automation is read
// back sample by sample.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openAudioPage } from "./support/audioPage.mjs";

const RATE = 8000;
const FLOOR = 0.0001;
const LEAD = 0.03;
// 16-bit full scale is 32767 / 32768 of 1.0.
const FULL = 32767 / 32768;

let audio;
before(async () => {
  audio = await openAudioPage();
});
after(async () => {
  assert.deepEqual(audio.errors, []);
  await audio.close();
});

const sampleAt = (channel, seconds) => channel[Math.round(seconds * RATE)];

test("a fade rises linearly from the floor gain to the song's gain and back", async () => {
  const [out] = await audio.page.evaluate(async (RATE) => {
    const { offlineEngine, wavUrl } = window.audioHarness;
    const run = offlineEngine(1, 3, RATE);
    const url = wavUrl(RATE, 2, () => 1);
    await run.engine.play({ id: "dc" }, url, {
      fadeInMs: 500,
      fadeOutMs: 500,
      gainDb: 6,
      volume: 1,
      crossfadeMs: 0,
    });
    return run.render();
  }, RATE);
  const target = 10 ** (6 / 20);
  const expected = (t) => {
    if (t < LEAD) return 0;
    if (t <= LEAD + 0.5) return FLOOR + ((target - FLOOR) * (t - LEAD)) / 0.5;
    if (t <= LEAD + 1.5) return target;
    if (t <= LEAD + 2)
      return target + ((FLOOR - target) * (t - LEAD - 1.5)) / 0.5;
    return 0;
  };
  assert.equal(sampleAt(out, 0.02), 0, "silent during the start lead");
  assert.ok(
    Math.abs(sampleAt(out, LEAD) - FLOOR * FULL) < 1e-5,
    "the fade starts at the floor",
  );
  for (let t = 0.035; t < 2.02; t += 0.0125) {
    const got = sampleAt(out, t);
    assert.ok(
      Math.abs(got - expected(t) * FULL) < 2e-3,
      `at ${t.toFixed(4)} s: ${got} vs ${expected(t)}`,
    );
  }
  assert.ok(
    Math.abs(sampleAt(out, LEAD + 0.5) - target * FULL) < 1e-3,
    "reaches the target",
  );
  assert.ok(
    Math.abs(sampleAt(out, 2.0299) - FLOOR) < 2e-3,
    "ends at the floor",
  );
  assert.equal(sampleAt(out, 2.1), 0, "the source has stopped");
});

test("fades longer than half the play length meet in the middle", async () => {
  const [out] = await audio.page.evaluate(async (RATE) => {
    const { offlineEngine, wavUrl } = window.audioHarness;
    const run = offlineEngine(1, 1.5, RATE);
    await run.engine.play(
      { id: "dc" },
      wavUrl(RATE, 1, () => 1),
      {
        fadeInMs: 5000,
        fadeOutMs: 5000,
        volume: 1,
        crossfadeMs: 0,
      },
    );
    return run.render();
  }, RATE);
  const peakAt = out.indexOf(Math.max(...out)) / RATE;
  assert.ok(Math.abs(peakAt - (LEAD + 0.5)) < 2 / RATE, `peak at ${peakAt}`);
  assert.ok(Math.abs(sampleAt(out, LEAD + 0.25) - 0.5 * FULL) < 2e-3);
  assert.ok(Math.abs(sampleAt(out, LEAD + 0.75) - 0.5 * FULL) < 2e-3);
});

test("the volume scales every song on the master gain", async () => {
  const [out] = await audio.page.evaluate(async (RATE) => {
    const { offlineEngine, wavUrl } = window.audioHarness;
    const run = offlineEngine(1, 1, RATE);
    await run.engine.play(
      { id: "dc" },
      wavUrl(RATE, 1, () => 1),
      {
        fadeInMs: 0,
        fadeOutMs: 0,
        gainDb: -12,
        volume: 0.5,
        crossfadeMs: 0,
      },
    );
    return run.render();
  }, RATE);
  // The master gain approaches 0.5 with a 20 ms time constant; after 0.4 s it is there.
  const expected = 10 ** (-12 / 20) * 0.5 * FULL;
  assert.ok(
    Math.abs(sampleAt(out, 0.5) - expected) < 1e-3,
    `${sampleAt(out, 0.5)} vs ${expected}`,
  );
});

test("a crossfade fades the old song out over crossfadeMs while the new one starts 30 ms later", async () => {
  const { channels, switchAt } = await audio.page.evaluate(async (RATE) => {
    const { offlineEngine, wavUrl } = window.audioHarness;
    const run = offlineEngine(2, 3, RATE);
    // The old song sounds on the left, the new one on the right.
    const oldUrl = wavUrl(
      RATE,
      3,
      () => 1,
      () => 0,
    );
    const newUrl = wavUrl(
      RATE,
      3,
      () => 0,
      () => 1,
    );
    await run.engine.preload(newUrl);
    const options = { fadeInMs: 0, fadeOutMs: 0, volume: 1, crossfadeMs: 0 };
    await run.engine.play({ id: "old" }, oldUrl, options);
    const switching = run.at(1, () =>
      run.engine.play({ id: "new" }, newUrl, { ...options, crossfadeMs: 400 }),
    );
    const channels = await run.render();
    return { channels, switchAt: await switching };
  }, RATE);
  const [oldSong, newSong] = channels;
  const firstIndex = (channel, from, predicate) => {
    for (let i = Math.round(from * RATE); i < channel.length; i++)
      if (predicate(channel[i])) return i / RATE;
    return Infinity;
  };
  const fadeStart = firstIndex(oldSong, 0.5, (v) => v < FULL - 1e-4);
  const fadeEnd = firstIndex(oldSong, 0.5, (v) => v <= FLOOR * 1.01);
  const newStart = firstIndex(newSong, 0, (v) => v > 0);
  assert.ok(
    Math.abs(fadeStart - switchAt) <= 1 / RATE,
    `fade starts at ${fadeStart}, switch at ${switchAt}`,
  );
  assert.ok(
    Math.abs(fadeEnd - fadeStart - 0.4) <= 2 / RATE,
    `fade-out lasts ${fadeEnd - fadeStart}`,
  );
  assert.ok(
    Math.abs(newStart - (switchAt + LEAD)) <= 1 / RATE,
    `new song starts at ${newStart}`,
  );
  assert.ok(
    Math.abs(sampleAt(oldSong, switchAt + 0.2) - 0.5 * FULL) < 2e-3,
    "linear fade-out",
  );
  assert.ok(
    sampleAt(newSong, switchAt + 0.1) > 0.99 * FULL,
    "the new song sounds during the overlap",
  );
  assert.ok(
    sampleAt(oldSong, switchAt + 0.1) > 0.7,
    "while the old one still sounds",
  );
});

test("a segment plays from its start and stops at its end", async () => {
  const [out] = await audio.page.evaluate(async (RATE) => {
    const { offlineEngine, wavUrl } = window.audioHarness;
    const run = offlineEngine(1, 2, RATE);
    // Every sample tells its offset in the song: value = seconds / 10.
    const url = wavUrl(RATE, 3, (t) => t / 10);
    await run.engine.play(
      { id: "timecode", segment_start_ms: 1000, segment_end_ms: 1500 },
      url,
      {
        fadeInMs: 0,
        fadeOutMs: 0,
        volume: 1,
        crossfadeMs: 0,
      },
    );
    return run.render();
  }, RATE);
  for (const x of [0.01, 0.1, 0.25, 0.49]) {
    const offset = sampleAt(out, LEAD + x) * 10;
    assert.ok(
      Math.abs(offset - (1 + x)) < 0.01,
      `${x} s in plays offset ${offset}`,
    );
  }
  const afterEnd = out.slice(Math.round((LEAD + 0.5) * RATE) + 1);
  assert.ok(
    afterEnd.every((v) => v === 0),
    "nothing sounds after the segment end",
  );
});

test("a looping segment starts inside it, wraps at its end and reports its position", async () => {
  const { out, positions } = await audio.page.evaluate(async (RATE) => {
    const { offlineEngine, wavUrl } = window.audioHarness;
    const run = offlineEngine(1, 2, RATE);
    const url = wavUrl(RATE, 3, (t) => t / 10);
    const song = { id: "loop", segment_start_ms: 1000, segment_end_ms: 1500 };
    const positions = [];
    const probe = (t) =>
      run.at(t, async () =>
        positions.push([run.ctx.currentTime, run.engine.positionMs()]),
      );
    await run.engine.play(song, url, {
      fadeInMs: 0,
      fadeOutMs: 0,
      playMode: "loop",
      volume: 1,
      crossfadeMs: 0,
      startOffsetMs: 1300,
    });
    const probes = [probe(0.128), probe(0.512), probe(1.024)];
    const [out] = await run.render();
    await Promise.all(probes);
    return { out, positions };
  }, RATE);
  // From 1.3 s: 0.2 s to the segment end, then 0.5 s loops from 1.0 s.
  for (const [x, offsetSec] of [
    [0.1, 1.4],
    [0.3, 1.1],
    [0.65, 1.45],
    [0.8, 1.1],
    [1.9, 1.2],
  ]) {
    const offset = sampleAt(out, LEAD + x) * 10;
    assert.ok(
      Math.abs(offset - offsetSec) < 0.01,
      `${x} s in plays offset ${offset}, not ${offsetSec}`,
    );
  }
  assert.equal(positions.length, 3, "every probe reported a position");
  for (const [now, ms] of positions) {
    const into = (0.3 + (now - LEAD)) % 0.5;
    assert.ok(
      Math.abs(ms - (1000 + into * 1000)) < 1,
      `position ${ms} at ${now}`,
    );
  }
});
