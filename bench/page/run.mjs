#!/usr/bin/env node
// Page-side audio benchmarks in Chromium. Prints measured times and ratios; never pass/fail.
//   node bench/page/run.mjs
// 1. minMaxPeaks (one column per pixel of a 660-pixel canvas) and the engine's waveform bars on a
//    10-minute stereo song, against a plain scan of every sample.
// 2. Decoding a 5-minute MP3 in the page, against the ffmpeg program decoding the same file.
// 3. MP3 encoding in the page at 320 and 128 kbit/s, against Debian's lame program.
// 4. Separation: the pipeline's own time per segment against the model's, and peak memory.
import { execFileSync } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openAudioPage } from "../../tests/e2e-browser/support/audioPage.mjs";
import { mp3Bench } from "./mp3.mjs";
import { separationBench } from "./separation.mjs";

const RUNS = 7;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function fixed(ms) {
  return ms < 10 ? ms.toFixed(2) : ms.toFixed(0);
}

async function peaksBench(page) {
  return page.evaluate(async (runs) => {
    const { AudioEngine, createPositionStore, minMaxPeaks } =
      window.audioHarness;
    const rate = 44100;
    const frames = rate * 600;
    const song = new AudioBuffer({
      numberOfChannels: 2,
      length: frames,
      sampleRate: rate,
    });
    const [left, right] = [song.getChannelData(0), song.getChannelData(1)];
    for (let i = 0; i < frames; i++) {
      const envelope = 0.5 + 0.5 * Math.sin(i / 90000);
      left[i] = envelope * Math.sin(i / 7);
      right[i] = envelope * Math.sin(i / 11);
    }
    const time = (action) => {
      const times = [];
      for (let r = 0; r < runs; r++) {
        const start = performance.now();
        action(r);
        times.push(performance.now() - start);
      }
      return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
    };
    // What a waveform without the stride would cost: every frame, both channels.
    const fullScan = time(() => {
      let low = 1;
      let high = -1;
      for (let i = 0; i < frames; i++) {
        const v = (left[i] + right[i]) / 2;
        if (v < low) low = v;
        if (v > high) high = v;
      }
      return low + high;
    });
    // A plain read of channel 0, the floor for anything that looks at every sample of it.
    const channelScan = time(() => {
      let sum = 0;
      for (let i = 0; i < frames; i++) sum += left[i];
      return sum;
    });
    const strided = time(() => minMaxPeaks(song, 660, 660));
    // The engine's bars through getPeaks, a fresh engine each run so nothing is cached yet.
    const bars = [];
    let barCount = 0;
    for (let r = 0; r < runs; r++) {
      const engine = new AudioEngine({ position: createPositionStore() });
      engine.touchCache("bench:song", song);
      const start = performance.now();
      barCount = (await engine.getPeaks("bench:song", 100)).length;
      bars.push(performance.now() - start);
    }
    if (barCount !== 100) throw new Error(`getPeaks gave ${barCount} bars`);
    bars.sort((a, b) => a - b);
    return { fullScan, channelScan, strided, bars: bars[Math.floor(runs / 2)] };
  }, RUNS);
}

async function decodeBench(page, mp3Path) {
  const bytes = await readFile(mp3Path);
  await page.route("**/bench/song.mp3", (route) =>
    route.fulfill({ status: 200, contentType: "audio/mpeg", body: bytes }),
  );
  return page.evaluate(async (runs) => {
    const { decodeBlob, getSharedAudioContext } = window.audioHarness;
    const blob = await (await fetch("/bench/song.mp3")).blob();
    const times = [];
    let duration = 0;
    for (let r = 0; r < runs; r++) {
      const start = performance.now();
      duration = (await decodeBlob(blob)).duration;
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return {
      ms: times[Math.floor(runs / 2)],
      duration,
      rate: getSharedAudioContext().sampleRate,
    };
  }, 3);
}

function ffmpegDecodeMs(mp3Path) {
  const times = [];
  for (let r = 0; r < 3; r++) {
    const start = performance.now();
    execFileSync("ffmpeg", [
      "-v",
      "error",
      "-i",
      mp3Path,
      "-f",
      "f32le",
      "-y",
      "/dev/null",
    ]);
    times.push(performance.now() - start);
  }
  return median(times);
}

const work = await mkdtemp(join(tmpdir(), "lumaro-bench-page-"));
const audio = await openAudioPage();
try {
  const peaks = await peaksBench(audio.page);
  console.log("10-minute stereo song at 44.1 kHz (26,460,000 frames)");
  console.log(`  minMaxPeaks, 660 columns:        ${fixed(peaks.strided)} ms`);
  console.log(`  every frame of both channels:    ${fixed(peaks.fullScan)} ms`);
  console.log(
    `  ratio full scan / minMaxPeaks:   ${(peaks.fullScan / peaks.strided).toFixed(1)}x`,
  );
  console.log(`  engine getPeaks, 100 bars:       ${fixed(peaks.bars)} ms`);
  console.log(
    `  plain read of channel 0:         ${fixed(peaks.channelScan)} ms`,
  );
  console.log(
    `  ratio getPeaks / plain read:     ${(peaks.bars / peaks.channelScan).toFixed(2)}x`,
  );

  const mp3 = join(work, "song.mp3");
  execFileSync("ffmpeg", [
    ...[
      "-v",
      "error",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:duration=300:sample_rate=44100",
    ],
    ...[
      "-f",
      "lavfi",
      "-i",
      "anoisesrc=duration=300:sample_rate=44100:amplitude=0.1",
    ],
    ...["-filter_complex", "[0][1]amerge=inputs=2[a]", "-map", "[a]"],
    ...["-c:a", "libmp3lame", "-b:a", "192k", "-y", mp3],
  ]);
  const page = await decodeBench(audio.page, mp3);
  const ffmpegMs = ffmpegDecodeMs(mp3);
  console.log("5-minute stereo MP3 at 192 kbit/s");
  console.log(
    `  page decodeAudioData:            ${fixed(page.ms)} ms (${page.duration.toFixed(1)} s at ${page.rate} Hz)`,
  );
  console.log(`  ffmpeg program, to float PCM:    ${fixed(ffmpegMs)} ms`);
  console.log(
    `  ratio page / ffmpeg:             ${(page.ms / ffmpegMs).toFixed(2)}x`,
  );
  console.log(
    `  page speed, audio / decode time: ${((page.duration * 1000) / page.ms).toFixed(0)}x real time`,
  );
  await mp3Bench(audio.page, work);
  await separationBench((model) =>
    openAudioPage({ files: { "models/htdemucs.onnx": model } }),
  );
} finally {
  await audio.close();
  await rm(work, { recursive: true, force: true });
}
