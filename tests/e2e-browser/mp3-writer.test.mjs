// The page's MP3 writer in a real worker: streams of odd lengths, mono and stereo, one after
// another through the worker it keeps, decoded again by the web engine.
import assert from "node:assert/strict";
import { test } from "node:test";
import { openAudioPage } from "./support/audioPage.mjs";

/** What the page's writer made of three exports in a row, each decoded again. */
async function exportsInARow() {
  const audio = await openAudioPage();
  try {
    const results = await audio.page.evaluate(encodeThreeInPage);
    assert.deepEqual(audio.errors, []);
    return results;
  } finally {
    await audio.close();
  }
}

// In the page: a stereo export, a mono one, and the stereo one again.
async function encodeThreeInPage() {
  const rate = 44100;
  // Two whole blocks of 57,600 samples and a last one of seven.
  const frames = 2 * 57600 + 7;
  const tone = (amplitude, period) =>
    Float32Array.from(
      { length: frames },
      (_, i) => amplitude * Math.sin(i / period),
    );
  const rms = (samples) =>
    Math.sqrt(samples.reduce((sum, x) => sum + x * x, 0) / samples.length);
  const context = new OfflineAudioContext(2, rate, rate);
  const encode = async (channels, kbps) => {
    const blob = await window.audioHarness.encodeMp3(channels, rate, kbps);
    const bytes = new Uint8Array(await blob.arrayBuffer());
    const decoded = await context.decodeAudioData(bytes.slice().buffer);
    return {
      bytes,
      type: blob.type,
      frames: decoded.length,
      channels: decoded.numberOfChannels,
      levels: Array.from({ length: decoded.numberOfChannels }, (_, c) =>
        rms(decoded.getChannelData(c)),
      ),
      // The first frame's header: bit-rate index and channel mode (3 is mono).
      kbpsIndex: bytes[2] >> 4,
      mode: bytes[3] >> 6,
    };
  };
  const stereo = [tone(0.5, 9), tone(0.25, 13)];
  const first = await encode(stereo, 320);
  const mono = await encode([tone(0.5, 9)], 128);
  const again = await encode(stereo, 320);
  const summary = ({ bytes, ...rest }) => ({ size: bytes.length, ...rest });
  return {
    frames,
    sourceLevels: stereo.map(rms),
    first: summary(first),
    mono: summary(mono),
    again: summary(again),
    repeated:
      first.bytes.length === again.bytes.length &&
      first.bytes.every((v, i) => v === again.bytes[i]),
  };
}

test("exports one after another decode to their own length and level, and repeat byte for byte", async () => {
  const results = await exportsInARow();
  const { frames, sourceLevels, first, mono, again } = results;
  for (const [name, result, channels, kbpsIndex] of [
    ["stereo", first, 2, 14],
    ["mono", mono, 1, 9],
    ["stereo again", again, 2, 14],
  ]) {
    assert.equal(result.type, "audio/mpeg", name);
    assert.equal(result.kbpsIndex, kbpsIndex, `${name}: bit rate`);
    assert.equal(result.mode === 3, channels === 1, `${name}: channel mode`);
    assert.equal(result.channels, channels, `${name}: decoded channels`);
    // The samples plus the encoder's delay and padding: never shorter, at most three frames more.
    assert.ok(
      result.frames >= frames && result.frames <= frames + 3 * 1152,
      `${name}: ${result.frames} frames decoded for ${frames}`,
    );
    result.levels.forEach((level, c) =>
      assert.ok(
        Math.abs(level - sourceLevels[c]) < 0.1 * sourceLevels[c],
        `${name}: channel ${c} level ${level} against ${sourceLevels[c]}`,
      ),
    );
  }
  assert.equal(results.repeated, true, "the same samples give the same bytes");
});
