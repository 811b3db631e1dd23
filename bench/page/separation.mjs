// The separation pipeline's own cost per segment (transforms, padding, overlap-add) against the
// model's, with the stand-in, with a generated model of the real one's size and arithmetic, and
// with resources/models/htdemucs.onnx where present; and the page's peak memory while a
// five-minute song is separated with the large model.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { repoRoot } from "../../tests/e2e-browser/support/browser.mjs";
import { separationModel } from "../../scripts/make-separation-model.mjs";

const SEGMENTS = 4;

/** Times one song of `segments` segments through the pipeline with the model served to the page. */
/** Two tones of `frames` samples, kept in the page as window.benchSong. */
function makeSong(page, frames) {
  return page.evaluate((n) => {
    window.benchSong = [9, 13].map((period) =>
      Float32Array.from({ length: n }, (_, i) => 0.3 * Math.sin(i / period)),
    );
  }, frames);
}

async function segmentCosts(page, segments) {
  await makeSong(page, segments * 257985);
  return page.evaluate(async (segments) => {
    const { accompanimentAndVocals, applyModel, HtdemucsModel, getOrtRuntime } =
      window.audioHarness;
    await getOrtRuntime();
    const bytes = new Uint8Array(
      await (await fetch("/models/htdemucs.onnx")).arrayBuffer(),
    );
    const model = await HtdemucsModel.init(bytes, ["wasm"]);
    let modelMs = 0;
    // Timed as the app runs it: the model's outputs summed into accompaniment and vocals.
    const timed = accompanimentAndVocals({
      sources: model.sources,
      samplerate: model.samplerate,
      segment: model.segment,
      validLength: (length) => model.validLength(length),
      async forward(mix, spec) {
        const start = performance.now();
        const out = await model.forward(mix, spec);
        modelMs += performance.now() - start;
        return out;
      },
    });
    const [left, right] = window.benchSong;
    const start = performance.now();
    await applyModel(timed, { channelData: [left, right], sampleRate: 44100 });
    const total = performance.now() - start;
    return {
      perSegmentModel: modelMs / segments,
      perSegmentPipeline: (total - modelMs) / segments,
    };
  }, segments);
}

/** Resident memory of the largest renderer (the page with its workers), in MB. */
function rendererRssMb() {
  const out = execFileSync(
    "ps",
    ["-ww", "-C", "chromium", "-o", "rss=,args="],
    {
      encoding: "utf8",
    },
  );
  const renderers = out
    .split("\n")
    .filter((line) => line.includes("--type=renderer"))
    .map((line) => Number(line.trim().split(/\s+/)[0]) / 1024);
  return Math.max(0, ...renderers);
}

async function fiveMinutePeak(page) {
  await makeSong(page, 300 * 44100);
  let peak = 0;
  const timer = setInterval(() => {
    try {
      peak = Math.max(peak, rendererRssMb());
    } catch {
      // ps found nothing for a moment
    }
  }, 250);
  const ms = await page.evaluate(async () => {
    const [left, right] = window.benchSong;
    const start = performance.now();
    await window.audioHarness.separateSong(left, right, 44100, () => undefined);
    return performance.now() - start;
  });
  clearInterval(timer);
  return { ms, peak };
}

function printCosts(label, costs) {
  const ratio = costs.perSegmentPipeline / costs.perSegmentModel;
  const perMinute =
    ((costs.perSegmentPipeline + costs.perSegmentModel) * 60) /
    (257985 / 44100);
  console.log(`  ${label}`);
  console.log(
    `    pipeline per segment:   ${costs.perSegmentPipeline.toFixed(0)} ms`,
  );
  console.log(
    `    model per segment:      ${costs.perSegmentModel.toFixed(0)} ms`,
  );
  console.log(`    ratio pipeline / model: ${ratio.toFixed(2)}x`);
  console.log(
    `    cost per minute of music: ${(perMinute / 1000).toFixed(1)} s`,
  );
}

export async function separationBench(openPage) {
  const models = [
    ["stand-in model", () => Buffer.from(separationModel())],
    [
      "generated model of the real one's size",
      () => Buffer.from(separationModel({ large: true })),
    ],
  ];
  const real = join(repoRoot, "resources", "models", "htdemucs.onnx");
  if (existsSync(real))
    models.push(["resources/models/htdemucs.onnx", () => readFileSync(real)]);
  console.log(
    `Separation, ${SEGMENTS} segments of 7.8 s (one segment every 5.85 s of music)`,
  );
  for (const [label, bytes] of models) {
    const model = bytes();
    const audio = await openPage(model);
    try {
      printCosts(label, await segmentCosts(audio.page, SEGMENTS));
    } finally {
      await audio.close();
    }
    if (label === "stand-in model") continue;
    // A fresh page, so only the separation itself is measured.
    const fresh = await openPage(model);
    try {
      const run = await fiveMinutePeak(fresh.page);
      console.log(
        `    five-minute song: ${(run.ms / 1000).toFixed(0)} s, peak page memory ${run.peak.toFixed(0)} MB`,
      );
    } finally {
      await fresh.close();
    }
  }
}
