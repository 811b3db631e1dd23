// Buffer operations that need the web engine's own AudioBuffer and offline renderer.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openAudioPage } from "./support/audioPage.mjs";

let audio;
before(async () => {
  audio = await openAudioPage();
});
after(async () => {
  assert.deepEqual(audio.errors, []);
  await audio.close();
});

test("resampling renders ceil(length × new rate / old rate) frames of every channel", async () => {
  const result = await audio.page.evaluate(async () => {
    const buffer = new AudioBuffer({
      numberOfChannels: 2,
      length: 1000,
      sampleRate: 44100,
    });
    buffer.getChannelData(0).fill(0.5);
    buffer.getChannelData(1).fill(-0.5);
    const resampled = await window.audioHarness.resampleAudioBuffer(
      buffer,
      48000,
    );
    return {
      length: resampled.length,
      rate: resampled.sampleRate,
      channels: resampled.numberOfChannels,
      middle: [
        resampled.getChannelData(0)[500],
        resampled.getChannelData(1)[500],
      ],
    };
  });
  assert.deepEqual(
    { length: result.length, rate: result.rate, channels: result.channels },
    { length: 1089, rate: 48000, channels: 2 },
  );
  assert.ok(
    Math.abs(result.middle[0] - 0.5) < 0.01 &&
      Math.abs(result.middle[1] + 0.5) < 0.01,
  );
});

test("joining a 44.1 kHz mono piece and a 48 kHz stereo piece gives 44.1 kHz stereo", async () => {
  const result = await audio.page.evaluate(async () => {
    const mono = new AudioBuffer({
      numberOfChannels: 1,
      length: 44100,
      sampleRate: 44100,
    });
    mono.getChannelData(0).fill(0.5);
    const stereo = new AudioBuffer({
      numberOfChannels: 2,
      length: 24000,
      sampleRate: 48000,
    });
    stereo.getChannelData(0).fill(0.25);
    stereo.getChannelData(1).fill(-0.25);
    const joined = await window.audioHarness.concatAudioBuffers(
      [mono, stereo],
      0.1,
    );
    const at = (c, i) => joined.getChannelData(c)[i];
    return {
      length: joined.length,
      rate: joined.sampleRate,
      channels: joined.numberOfChannels,
      first: [at(0, 1000), at(1, 1000)],
      blend: [at(0, 44100 - 4410 + 2205), at(1, 44100 - 4410 + 2205)],
      second: [at(0, 55000), at(1, 55000)],
    };
  });
  // 44,100 + 22,050 - 4,410 crossfade frames.
  assert.deepEqual(
    { length: result.length, rate: result.rate, channels: result.channels },
    { length: 61740, rate: 44100, channels: 2 },
  );
  assert.deepEqual(result.first, [0.5, 0.5]);
  const close = (got, want) => Math.abs(got - want) < 0.01;
  assert.ok(
    close(result.blend[0], 0.375) && close(result.blend[1], 0.125),
    `${result.blend}`,
  );
  assert.ok(
    close(result.second[0], 0.25) && close(result.second[1], -0.25),
    `${result.second}`,
  );
});

test("slicing an empty range gives one silent frame of a real AudioBuffer", async () => {
  const result = await audio.page.evaluate(() => {
    const buffer = new AudioBuffer({
      numberOfChannels: 2,
      length: 100,
      sampleRate: 8000,
    });
    buffer.getChannelData(0).fill(1);
    const slice = window.audioHarness.sliceAudioBuffer(buffer, 0.01, 0.005);
    return {
      real: slice instanceof AudioBuffer,
      length: slice.length,
      channels: slice.numberOfChannels,
      value: slice.getChannelData(0)[0],
    };
  });
  assert.deepEqual(result, { real: true, length: 1, channels: 2, value: 0 });
});
