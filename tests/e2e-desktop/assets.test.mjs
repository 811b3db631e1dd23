// The asset scheme of the real program: only files inside the scope, with byte ranges.
import assert from "node:assert/strict";
import { mkdirSync, realpathSync, symlinkSync, writeFileSync } from "node:fs";
import { after, before, test } from "node:test";
import { join } from "node:path";
import {
  appDataDir,
  copyProgramTo,
  freshDirs,
  launch,
} from "./support/webdriver.mjs";

const dirs = freshDirs();
const appData = appDataDir(dirs);
const recordings = join(appData, "recordings");
const clip = join(recordings, "第 1 段 a%b.wav");
const content = Buffer.from(
  Array.from({ length: 5000 }, (_, i) => (i * 31) & 255),
);

// The program runs from a folder of its own, so its resources/ can hold real files.
const programDir = join(dirs.root, "program");
const resources = join(programDir, "resources");
const scopeFiles = [
  join(recordings, "rec-1-0.wav"),
  join(appData, "decode-cache", "dec-1-0.wav"),
  join(appData, "transcode-cache", "out-1.flac"),
  join(resources, "models", "htdemucs.onnx"),
  join(resources, "ort", "ort-wasm-simd.wasm"),
  join(resources, "demo-audio", "01-暖场-轻柔.wav"),
];

let app;
before(async () => {
  mkdirSync(recordings, { recursive: true });
  writeFileSync(clip, content);
  writeFileSync(join(appData, "secret.txt"), "not for the page");
  symlinkSync(join(appData, "secret.txt"), join(recordings, "link-out.wav"));
  for (const [i, file] of scopeFiles.entries()) {
    mkdirSync(join(file, ".."), { recursive: true });
    writeFileSync(file, `file ${i} of the scope`);
  }
  app = await launch({ dirs, binary: copyProgramTo(programDir) });
});
after(async () => {
  await app?.close();
});

// Fetches a native path through the page's converter: status, headers and the bytes.
function fetchAsset(path, range) {
  return app.session.executeAsync(
    `const url = window.__LUMARO__.core.convertFileSrc(arguments[0]);
     const headers = arguments[1] ? { Range: arguments[1] } : {};
     fetch(url, { headers }).then(async (r) => done({
       ok: r.ok, status: r.status,
       length: r.headers.get("content-length"), range: r.headers.get("content-range"),
       accept: r.headers.get("accept-ranges"),
       bytes: Array.from(new Uint8Array(await r.arrayBuffer())),
     }), (e) => done({ ok: false, status: 0, error: String(e) }));`,
    [path, range ?? null],
  );
}

test("a file inside the scope is served whole", async () => {
  const r = await fetchAsset(clip);
  assert.equal(r.status, 200);
  assert.equal(r.length, "5000");
  assert.equal(r.accept, "bytes");
  assert.deepEqual(Buffer.from(r.bytes), content);
});

test("byte ranges are answered with 206 and Content-Range", async () => {
  const cases = [
    ["bytes=100-199", 100, 199],
    ["bytes=4990-", 4990, 4999],
    ["bytes=-16", 4984, 4999],
  ];
  for (const [range, first, last] of cases) {
    const r = await fetchAsset(clip, range);
    assert.equal(r.status, 206, range);
    assert.equal(r.range, `bytes ${first}-${last}/5000`, range);
    assert.equal(r.length, String(last - first + 1), range);
    assert.deepEqual(
      Buffer.from(r.bytes),
      content.subarray(first, last + 1),
      range,
    );
  }
  const beyond = await fetchAsset(clip, "bytes=5000-");
  assert.equal(beyond.status, 416);
  assert.equal(beyond.range, "bytes */5000");
});

test("files outside the scope are refused, however the path is written", async () => {
  const outside = [
    join(appData, "secret.txt"),
    `${recordings}/../secret.txt`,
    join(recordings, "link-out.wav"),
    "/etc/passwd",
  ];
  for (const path of outside) {
    const r = await fetchAsset(path);
    assert.equal(r.ok, false, path);
    assert.equal(r.status, 403, path);
  }
  const encoded = await app.session.executeAsync(
    `fetch("asset://localhost/" + arguments[0]).then((r) => done(r.status), (e) => done(String(e)));`,
    [`${encodeURIComponent(recordings)}%2F%2e%2e%2Fsecret.txt`],
  );
  assert.equal(encoded, 403);
  const missing = await fetchAsset(join(recordings, "missing.wav"));
  assert.equal(missing.status, 404);
});

test("each of the six folders of the scope serves its files", async () => {
  for (const [i, file] of scopeFiles.entries()) {
    const r = await fetchAsset(file);
    assert.equal(r.status, 200, file);
    assert.equal(
      Buffer.from(r.bytes).toString(),
      `file ${i} of the scope`,
      file,
    );
  }
});

test("the resource folder is resources/ beside the program, the program itself outside", async () => {
  const dir = await app.session.executeAsync(
    "window.__LUMARO__.path.resourceDir().then(done);",
  );
  assert.equal(realpathSync(dir), realpathSync(resources));
  const beside = await fetchAsset(`${dir}/../lumaro`);
  assert.equal(beside.status, 403);
});
