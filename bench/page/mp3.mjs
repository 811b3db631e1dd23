// MP3 encoding in the page (worker over the LAME script) against Debian's lame program on the
// same PCM, and the longest stretch the page's thread was blocked while the page encoded.
import { spawnSync } from "node:child_process";
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { stereoWav16 } from "../../tests/e2e-browser/support/wav.mjs";

const RATE = 44100;
const SECONDS = 240;

/** Four minutes of stereo 16-bit PCM: two tones under noise, as a WAV and as raw bytes. */
export function stereoPcm() {
  let seed = 1;
  const noise = () =>
    ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648 - 0.5) *
    0.2;
  const wav = stereoWav16(RATE, RATE * SECONDS, (i, c) =>
    Math.round(12000 * (Math.sin(i / (c ? 23 : 16)) + noise())),
  );
  return { wav, pcm: wav.subarray(44) };
}

async function pageEncode(page, kbps) {
  return page.evaluate(
    async ({ kbps, rate }) => {
      const bytes = new Int16Array(
        await (await fetch("/bench/pcm.raw")).arrayBuffer(),
      );
      const frames = bytes.length / 2;
      const left = new Float32Array(frames);
      const right = new Float32Array(frames);
      for (let i = 0; i < frames; i++) {
        left[i] = bytes[2 * i] / 32768;
        right[i] = bytes[2 * i + 1] / 32768;
      }
      // The longest gap between animation frames while the encoding runs.
      let longest = 0;
      let last = performance.now();
      let watching = true;
      const watch = (now) => {
        longest = Math.max(longest, now - last);
        last = now;
        if (watching) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      const start = performance.now();
      const blob = await window.audioHarness.encodeMp3(
        [left, right],
        rate,
        kbps,
      );
      const ms = performance.now() - start;
      watching = false;
      return { ms, size: blob.size, longest };
    },
    { kbps, rate: RATE },
  );
}

/**
 * Debian's lame on a WAV at constant bit rate, quality 3, in stereo ("s") or joint stereo ("j"):
 * its wall time and its processor time.
 */
export function lameRun(wavPath, outPath, kbps, mode = "s") {
  const start = performance.now();
  const run = spawnSync(
    "/usr/bin/time",
    [
      "-f",
      "%U %S",
      "lame",
      "--quiet",
      "--cbr",
      "-b",
      String(kbps),
      "-q",
      "3",
      "-m",
      mode,
      wavPath,
      outPath,
    ],
    { encoding: "utf8" },
  );
  if (run.status !== 0) throw new Error(`lame failed: ${run.stderr}`);
  const [user, system] = run.stderr.trim().split(/\s+/).map(Number);
  return { ms: performance.now() - start, cpuMs: (user + system) * 1000 };
}

export async function mp3Bench(page, work) {
  const { wav, pcm } = stereoPcm();
  const wavPath = join(work, "pcm.wav");
  await writeFile(wavPath, wav);
  await page.route("**/bench/pcm.raw", (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/octet-stream",
      body: pcm,
    }),
  );
  console.log(
    `MP3 encoding of ${SECONDS / 60} minutes of stereo 16-bit PCM at 44.1 kHz`,
  );
  for (const kbps of [320, 128]) {
    await pageEncode(page, kbps); // warm-up: script load and compilation
    const inPage = await pageEncode(page, kbps);
    const program = lameRun(wavPath, join(work, `lame-${kbps}.mp3`), kbps).ms;
    const realTime = (SECONDS * 1000) / inPage.ms;
    console.log(
      `  ${kbps} kbit/s page worker:          ${inPage.ms.toFixed(0)} ms (${realTime.toFixed(1)}x real time, ${(inPage.size / 1048576).toFixed(1)} MB)`,
    );
    console.log(
      `  ${kbps} kbit/s lame program:         ${program.toFixed(0)} ms (${((SECONDS * 1000) / program).toFixed(1)}x real time)`,
    );
    console.log(
      `  ${kbps} kbit/s ratio page / lame:    ${(inPage.ms / program).toFixed(2)}x`,
    );
    console.log(
      `  ${kbps} kbit/s longest page block:   ${inPage.longest.toFixed(0)} ms`,
    );
  }
}
