// The separation pipeline's own cost per segment (transforms, padding, overlap-add) against the
// model's, with the stand-in, with a generated model of the real one's size and arithmetic, and
// with resources/models/htdemucs.onnx where present; and, for the large models, a five- and a
// fifteen-minute song on fresh pages (load and separation times, the page thread's long tasks,
// peak renderer memory, and the peak JavaScript heaps of the page and its worker) and a reload
// that takes the model from the cache.
//   node bench/page/separation.mjs   (also part of bench/page/run.mjs)
//   node bench/page/separation.mjs 5 15   only those songs, with the generated large model
import { execFile } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { loadavg } from "node:os";
import { join } from "node:path";
import { repoRoot } from "../../tests/e2e-browser/support/browser.mjs";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { openAudioPage } from "../../tests/e2e-browser/support/audioPage.mjs";
import { separationModel } from "../../scripts/make-separation-model.mjs";

const SEGMENTS = 4;
const execFileAsync = promisify(execFile);

/**
 * Two tones of `frames` samples, kept in the page as window.benchSong. Written in place, so that
 * making them leaves nothing for a collection during the separation, whose memory is measured.
 */
function makeSong(page, frames) {
  return page.evaluate((n) => {
    window.benchSong = [9, 13].map((period) => {
      const tone = new Float32Array(n);
      for (let i = 0; i < n; i++) tone[i] = 0.3 * Math.sin(i / period);
      return tone;
    });
  }, frames);
}

/** Times one song of `segments` segments through the pipeline with the model served to the page. */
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

/** The renderer processes of the page's own browser (the machine may run other Chromiums). */
async function rendererPids(page) {
  const cdp = await page.context().browser().newBrowserCDPSession();
  const { processInfo } = await cdp.send("SystemInfo.getProcessInfo");
  await cdp.detach();
  return processInfo
    .filter((p) => p.type === "renderer")
    .map((p) => String(p.id));
}

/**
 * Resident memory of the largest of those renderers (the page with its workers), in MB. Asked
 * without blocking: this process also serves the page its model file.
 */
async function rendererRssMb(pids) {
  const { stdout } = await execFileAsync("ps", [
    "-o",
    "rss=",
    "-p",
    pids.join(","),
  ]);
  const sizes = stdout
    .split("\n")
    .filter(Boolean)
    .map((kb) => Number(kb) / 1024);
  return Math.max(0, ...sizes);
}

/**
 * The JavaScript heaps of the page and of its workers, each with the array buffers it holds, in
 * MB, as the engine counts them (a freed buffer until its next collection): the renderer's memory
 * apart from wasm memory and the browser's own. Asked through the browser's session, which
 * reaches the workers too.
 */
async function heapWatch(page) {
  const cdp = await page.context().browser().newBrowserCDPSession();
  const waiting = new Map();
  let nextId = 1;
  cdp.on("Target.receivedMessageFromTarget", ({ message }) => {
    const reply = JSON.parse(message);
    waiting.get(reply.id)?.(reply.result);
    waiting.delete(reply.id);
  });
  const { targetInfos } = await cdp.send("Target.getTargets");
  const targets = targetInfos.filter(
    (t) =>
      (t.type === "page" && t.url === page.url()) ||
      (t.type === "worker" && t.url.startsWith(new URL(page.url()).origin)),
  );
  const sessions = await Promise.all(
    targets.map(async ({ targetId, type }) => {
      const { sessionId } = await cdp.send("Target.attachToTarget", {
        targetId,
        flatten: false,
      });
      return { type, sessionId };
    }),
  );
  const usage = ({ sessionId }) =>
    new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, (result) =>
        resolve(
          ((result?.usedSize ?? 0) + (result?.backingStorageSize ?? 0)) /
            1048576,
        ),
      );
      cdp
        .send("Target.sendMessageToTarget", {
          sessionId,
          message: JSON.stringify({ id, method: "Runtime.getHeapUsage" }),
        })
        .catch(() => resolve(0));
    });
  const peaks = { page: 0, worker: 0 };
  return {
    peaks,
    async sample() {
      const sizes = await Promise.all(sessions.map(usage));
      sessions.forEach(({ type }, i) => {
        peaks[type] = Math.max(peaks[type], sizes[i]);
      });
    },
    detach: () => cdp.detach(),
  };
}

/** The page thread's tasks over 50 ms while `work` runs in the page, and what it gave. */
const WATCHED = `(async (work) => {
  const tasks = [];
  const observer = new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) tasks.push(entry.duration);
  });
  observer.observe({ type: "longtask" });
  const result = await work();
  // Tasks that ended just now are reported on the next turn.
  await new Promise((resolve) => setTimeout(resolve, 100));
  observer.disconnect();
  return { ...result, tasks };
})`;

/**
 * One song separated in the page while the page's long tasks, the gaps between progress reports
 * and the renderer's memory are watched. As in the vocal removal view, the model is made ready
 * first (on a fresh page, loaded), and only then is the song made and separated.
 */
async function watchedSong(page, seconds) {
  const pids = await rendererPids(page);
  // The peak while the model loads and the peak overall; the separation's samples, timed, to
  // place the peak among its segments.
  let peak = 0;
  let loadPeak = 0;
  let loading = true;
  let sampling = false;
  const samples = [];
  const timer = setInterval(() => {
    if (sampling) return;
    sampling = true;
    const phase = loading;
    rendererRssMb(pids)
      .then((mb) => {
        peak = Math.max(peak, mb);
        if (phase) loadPeak = Math.max(loadPeak, mb);
        else samples.push([Date.now(), mb]);
      })
      // ps found nothing for a moment
      .catch(() => undefined)
      .finally(() => (sampling = false));
  }, 250);
  const load = await page.evaluate(
    `${WATCHED}(async () => {
      const start = performance.now();
      let last = start;
      let loadGap = 0;
      await window.audioHarness.prepareSeparation(() => {
        const now = performance.now();
        loadGap = Math.max(loadGap, now - last);
        last = now;
      });
      return { loadMs: performance.now() - start, loadGap };
    })`,
  );
  loading = false;
  const heaps = await heapWatch(page);
  let heapSampling = false;
  const heapTimer = setInterval(() => {
    if (heapSampling) return;
    heapSampling = true;
    heaps.sample().finally(() => (heapSampling = false));
  }, 500);
  await makeSong(page, seconds * 44100);
  const run = await page.evaluate(
    `${WATCHED}(async () => {
      const [left, right] = window.benchSong;
      window.benchSong = null;
      const start = performance.now();
      // When each segment was done, on the clock the memory samples are taken on.
      const segmentEnds = [];
      await window.audioHarness.separateSong(left, right, 44100, (text) => {
        if (text.startsWith("AI 推理中")) segmentEnds.push(Date.now());
      });
      return { inferenceMs: performance.now() - start, segmentEnds };
    })`,
  );
  clearInterval(timer);
  clearInterval(heapTimer);
  await heaps.detach();
  const tasks = [...load.tasks, ...run.tasks];
  return {
    ...peakPlace(samples, run.segmentEnds),
    loadMs: load.loadMs,
    loadGap: load.loadGap,
    inferenceMs: run.inferenceMs,
    longest: Math.max(0, ...tasks),
    over50: tasks.length,
    peak,
    loadPeak,
    heapPeaks: heaps.peaks,
    load: loadavg()[0],
  };
}

/**
 * The segment under way at the separation's highest memory sample, and the highest sample of the
 * first and the last quarter of the segments. `segmentEnds` starts with the report of none done;
 * the samples before it, taken while the song is made, are left out.
 */
function peakPlace(samples, segmentEnds) {
  const total = segmentEnds.length - 1;
  const segmentAt = (time) => {
    const done = segmentEnds.findIndex((end) => end > time);
    return done === -1 ? total : Math.max(1, done);
  };
  let top = [0, 0];
  const quarters = { first: 0, last: 0 };
  for (const [time, mb] of samples) {
    if (time < segmentEnds[0]) continue;
    if (mb > top[1]) top = [time, mb];
    const segment = segmentAt(time);
    if (segment <= Math.ceil(total / 4))
      quarters.first = Math.max(quarters.first, mb);
    if (segment > total - Math.ceil(total / 4))
      quarters.last = Math.max(quarters.last, mb);
  }
  return { peakSegment: segmentAt(top[0]), segments: total, quarters };
}

function printSong(label, seconds, run) {
  const perMinute = run.inferenceMs / 1000 / (seconds / 60);
  console.log(`    ${label}:`);
  console.log(
    `      model load ${(run.loadMs / 1000).toFixed(1)} s (longest wait between progress texts ${(run.loadGap / 1000).toFixed(1)} s), separation ${(run.inferenceMs / 1000).toFixed(0)} s = ${perMinute.toFixed(1)} s per minute of music`,
  );
  console.log(
    `      page thread: longest task ${run.longest.toFixed(0)} ms, ${run.over50} tasks over 50 ms; peak renderer memory ${run.peak.toFixed(0)} MB (${run.loadPeak.toFixed(0)} MB while the model loads); load average ${run.load.toFixed(1)}`,
  );
  console.log(
    `      separating, peak JS heap with its array buffers: page ${run.heapPeaks.page.toFixed(0)} MB, worker ${run.heapPeaks.worker.toFixed(0)} MB`,
  );
  console.log(
    `      separating, peak renderer memory during segment ${run.peakSegment} of ${run.segments}; highest in the first quarter of the segments ${run.quarters.first.toFixed(0)} MB, in the last ${run.quarters.last.toFixed(0)} MB`,
  );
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

export async function separationBench(openPage, onlySongs = []) {
  const songs = onlySongs.length > 0 ? onlySongs : [5, 15];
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
  for (const [label, bytes] of onlySongs.length > 0
    ? models.slice(1, 2)
    : models) {
    const model = bytes();
    if (onlySongs.length === 0) {
      const audio = await openPage(model);
      try {
        printCosts(label, await segmentCosts(audio.page, SEGMENTS));
      } finally {
        await audio.close();
      }
    } else console.log(`  ${label}`);
    if (label === "stand-in model") continue;
    // Fresh pages, so only the separation itself is measured: the first song of each loads the
    // model from its file; after a reload the model comes from the cache.
    for (const minutes of songs) {
      const fresh = await openPage(model);
      try {
        printSong(
          `${minutes}-minute song, fresh page`,
          minutes * 60,
          await watchedSong(fresh.page, minutes * 60),
        );
        if (minutes === 5 && onlySongs.length === 0) {
          await fresh.page.reload();
          await fresh.page.waitForFunction(
            () => window.audioHarness !== undefined,
          );
          printSong(
            "10-second song after a reload (model from the cache)",
            10,
            await watchedSong(fresh.page, 10),
          );
        }
      } finally {
        await fresh.close();
      }
    }
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await separationBench(
    (model) => openAudioPage({ files: { "models/htdemucs.onnx": model } }),
    process.argv.slice(2).map(Number),
  );
}
