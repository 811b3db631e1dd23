// The conversion view hands the native converter its source files themselves: the bridge
// reads and stages each one in slices. Files of sizes around the slice boundary, several at
// once with a small command among them, arrive whole; later slices are asked for while the
// first is read; an empty file and a file that fails to be read half-way give clear errors and
// the next conversion still works.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { freshDirs, launch } from "./support/webdriver.mjs";

const dirs = freshDirs("lumaro-convert-staging");
let app;

before(async () => {
  app = await launch({ dirs });
});

after(async () => {
  await app?.close();
});

// In the page: a mono 16-bit WAV of `samples` samples whose sample k is (k * 37) mod 65536,
// made into a File, optionally one whose slice from `failAt` on cannot be read.
const MAKE_WAV = `
  const wav = (samples, failAt) => {
    const bytes = new Uint8Array(44 + 2 * samples);
    const view = new DataView(bytes.buffer);
    const text = (at, s) => [...s].forEach((c, i) => (bytes[at + i] = c.charCodeAt(0)));
    text(0, "RIFF"); view.setUint32(4, 36 + 2 * samples, true); text(8, "WAVEfmt ");
    view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
    view.setUint32(24, 8000, true); view.setUint32(28, 16000, true); view.setUint16(32, 2, true);
    view.setUint16(34, 16, true); text(36, "data"); view.setUint32(40, 2 * samples, true);
    for (let k = 0; k < samples; k++) view.setUint16(44 + 2 * k, (k * 37) & 65535, true);
    const file = new File([bytes], "source.wav");
    if (failAt === undefined) return file;
    const slice = file.slice.bind(file);
    return Object.defineProperty(file, "slice", {
      value: (from, to) =>
        from >= failAt ? { arrayBuffer: () => Promise.reject(new Error("device removed")) } : slice(from, to),
    });
  };
  const transcode = (data) =>
    window.__LUMARO__.core.invoke("transcode_audio", { data, target: "wav", ext: "wav" }).then(
      (reply) => ({ ok: true, path: reply.out_path }),
      (error) => ({ ok: false, error: String(error) }),
    );
`;

/** The samples of a 16-bit WAV the converter wrote, from its data chunk. */
function samplesOf(path) {
  const bytes = readFileSync(path);
  let at = 12;
  while (bytes.toString("latin1", at, at + 4) !== "data")
    at += 8 + bytes.readUInt32LE(at + 4);
  const length = bytes.readUInt32LE(at + 4);
  return bytes.subarray(at + 8, at + 8 + length);
}

function expectedSamples(samples) {
  const bytes = Buffer.alloc(2 * samples);
  for (let k = 0; k < samples; k++)
    bytes.writeUInt16LE((k * 37) & 65535, 2 * k);
  return bytes;
}

test("files around the slice boundary, three at once with a small command among them, arrive whole", async () => {
  // 1 sample; 262,190 bytes (a slice boundary of 262,144 inside); 800,046 bytes (a part slice).
  const sizes = [1, 131073, 400001];
  const results = await app.session.executeAsync(
    `${MAKE_WAV}
     const sizes = arguments[0];
     const sources = sizes.map((n) => wav(n));
     const info = window.__LUMARO__.core.invoke("ffmpeg_info").then((i) => typeof i.installed);
     Promise.all([...sources.map(transcode), info]).then(done, (e) => done(String(e)));`,
    [sizes],
    120000,
  );
  assert.equal(results.at(-1), "boolean");
  sizes.forEach((samples, k) => {
    assert.ok(results[k].ok, results[k].error);
    assert.ok(
      samplesOf(results[k].path).equals(expectedSamples(samples)),
      `${samples} samples`,
    );
  });
});

test("a file's next slices are asked for while its first is still being read", async () => {
  // Six slices; the first read goes on only once the bridge has let the page run, by which time
  // the slices asked ahead must already have been asked for.
  const result = await app.session.executeAsync(
    `${MAKE_WAV}
     const source = wav(700000);
     const slice = source.slice.bind(source);
     let asked = 0;
     let askedAtFirstRead = null;
     Object.defineProperty(source, "slice", {
       value: (from, to) => {
         asked++;
         const part = slice(from, to);
         if (from !== 0) return part;
         return {
           arrayBuffer: () =>
             Promise.resolve().then(() => {
               askedAtFirstRead = asked;
               return part.arrayBuffer();
             }),
         };
       },
     });
     transcode(source).then((reply) => done({ ...reply, askedAtFirstRead }), (e) => done(String(e)));`,
    [],
    120000,
  );
  assert.ok(result.ok, result.error);
  assert.ok(result.askedAtFirstRead >= 4, `asked ${result.askedAtFirstRead}`);
  assert.ok(samplesOf(result.path).equals(expectedSamples(700000)));
});

test("an empty file and a file that cannot be read half-way fail clearly; the next one converts", async () => {
  const results = await app.session.executeAsync(
    `${MAKE_WAV}
     (async () => [
       await transcode(new File([], "empty.wav")),
       await transcode(wav(300000, 262144)),
       await transcode(wav(300000)),
     ])().then(done, (e) => done(String(e)));`,
    [],
    120000,
  );
  assert.deepEqual(results[0], { ok: false, error: "音频数据为空" });
  assert.deepEqual(results[1], {
    ok: false,
    error:
      "command transcode_audio could not be sent: its data could not be read at byte 262144: device removed",
  });
  assert.ok(results[2].ok, results[2].error);
  assert.ok(samplesOf(results[2].path).equals(expectedSamples(300000)));
});
