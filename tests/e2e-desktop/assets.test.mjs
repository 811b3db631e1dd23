// The asset scheme of the real program: only files inside the scope, with byte ranges.
import assert from "node:assert/strict";
import { createHash, randomBytes } from "node:crypto";
import {
  mkdirSync,
  readFileSync,
  realpathSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { after, before, test } from "node:test";
import { join } from "node:path";
import {
  appDataDir,
  copyProgramTo,
  freshDirs,
  launch,
} from "./support/webdriver.mjs";
import { childPids, mappedFiles, programPid } from "./support/processes.mjs";

const dirs = freshDirs();
const appData = appDataDir(dirs);
const recordings = join(appData, "recordings");
const clip = join(recordings, "第 1 段 a%b.wav");
const content = Buffer.from(
  Array.from({ length: 5000 }, (_, i) => (i * 31) & 255),
);
// Random bytes, so a piece put in the wrong place cannot match by the pattern repeating.
const MiB = 1 << 20;
const large = join(recordings, "large.wav");
const largeContent = randomBytes(48 * MiB);
const second = join(appData, "decode-cache", "second.wav");
const secondContent = randomBytes(20 * MiB + 3);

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
let binary;
before(async () => {
  mkdirSync(recordings, { recursive: true });
  writeFileSync(clip, content);
  writeFileSync(large, largeContent);
  writeFileSync(join(appData, "secret.txt"), "not for the page");
  symlinkSync(join(appData, "secret.txt"), join(recordings, "link-out.wav"));
  for (const [i, file] of scopeFiles.entries()) {
    mkdirSync(join(file, ".."), { recursive: true });
    writeFileSync(file, `file ${i} of the scope`);
  }
  writeFileSync(second, secondContent);
  binary = copyProgramTo(programDir);
  app = await launch({ dirs, binary });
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

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// Reads through the page's read function, each [path, offset, length] at once (offset and
// length may be null): per read its length and SHA-256, or its rejection and the rejection's type.
function readFiles(reads) {
  return app.session.executeAsync(
    `const hex = async (bytes) => Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", bytes)),
       (b) => b.toString(16).padStart(2, "0")).join("");
     const read = ([path, offset, length]) => window.__LUMARO__.core
       .readFile(path, ...(offset === null ? [] : length === null ? [offset] : [offset, length]))
       .then(async (bytes) => ({ length: bytes.length, sha: await hex(bytes) }),
             (error) => ({ error, type: typeof error }));
     Promise.all(arguments[0].map(read)).then(done);`,
    [reads],
    120000,
  );
}

// Resident kilobytes of the web process's mappings of the reply region, whose size tells it
// from the upload region: bytes copied out of it were read through it.
function replyRegionResidentKb() {
  const program = programPid(app.driver.child.pid, binary);
  const web = childPids(program).find((pid) =>
    mappedFiles(pid).some((f) =>
      f.endsWith("/web-extensions/lumaro-bridge.so"),
    ),
  );
  const lines = readFileSync(`/proc/${web}/smaps`, "latin1").split("\n");
  let resident = 0;
  let inRegion = false;
  for (const line of lines) {
    const mapping = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/.exec(
      line,
    );
    if (mapping) {
      const size = parseInt(mapping[2], 16) - parseInt(mapping[1], 16);
      inRegion =
        mapping[3].startsWith("/memfd:lumaro-shared") &&
        size === 256 * MiB + 4096;
    } else if (inRegion && line.startsWith("Rss:")) {
      resident += Number(line.split(/\s+/)[1]);
    }
  }
  return resident;
}

test("a large file comes whole and in ranges through the memory shared with the web process", async () => {
  const hidden = await app.session.execute(
    `return ["__LUMARO_COLLECT__" in window, typeof window.__LUMARO_COLLECT__];`,
  );
  assert.deepEqual(
    hidden,
    [false, "undefined"],
    "page code cannot reach the copy function",
  );
  const ranges = [
    [0, 1],
    [16 * MiB - 3, 8], // across the end of a piece
    [5 * MiB + 17, 35 * MiB], // several pieces
    [48 * MiB - 100, null], // the rest of the file
    [48 * MiB - 10, 1000], // more than is left
  ];
  const r = await readFiles([
    [large, null, null],
    ...ranges.map(([offset, length]) => [large, offset, length]),
  ]);
  assert.deepEqual(r[0], { length: 48 * MiB, sha: sha256(largeContent) });
  for (const [i, [offset, length]] of ranges.entries()) {
    const end =
      length === null
        ? largeContent.length
        : Math.min(offset + length, largeContent.length);
    const expected = largeContent.subarray(offset, end);
    assert.deepEqual(
      r[i + 1],
      { length: expected.length, sha: sha256(expected) },
      `range ${i}`,
    );
  }
  assert.ok(
    replyRegionResidentKb() > 0,
    "the bytes were copied out of the reply region",
  );
});

test("two large reads at once both arrive byte-exact", async () => {
  for (let round = 0; round < 2; round++) {
    const r = await readFiles([
      [large, null, null],
      [second, null, null],
    ]);
    assert.deepEqual(r, [
      { length: largeContent.length, sha: sha256(largeContent) },
      { length: secondContent.length, sha: sha256(secondContent) },
    ]);
  }
});

test("reads the asset scheme refuses are refused with its very text", async () => {
  const refused = [
    [join(appData, "secret.txt"), null, null],
    [`${recordings}/../secret.txt`, null, null],
    [join(recordings, "link-out.wav"), 0, 10],
    ["/etc/passwd", null, null],
    [join(recordings, "missing.wav"), null, null],
    [clip, 5000, null], // beyond the end
  ];
  const r = await readFiles(refused);
  for (const [i, [path, offset]] of refused.entries()) {
    const fetched = await app.session.executeAsync(
      `fetch(window.__LUMARO__.core.convertFileSrc(arguments[0]),
         { headers: arguments[1] === null ? {} : { Range: "bytes=" + arguments[1] + "-" } })
         .then(async (r) => done({ status: r.status, text: await r.text() }));`,
      [path, offset],
    );
    assert.ok([403, 404, 416].includes(fetched.status), path);
    assert.deepEqual(r[i], { error: fetched.text, type: "string" }, path);
  }
  // Page code that asks for the shared memory itself lacks the run key.
  const keyless = await app.session.executeAsync(
    `fetch(window.__LUMARO__.core.convertFileSrc(arguments[0]), { headers: { "X-Lumaro-Reply": "1" } })
       .then(async (r) => done({ status: r.status, text: await r.text() }));`,
    [clip],
  );
  assert.deepEqual(keyless, {
    status: 403,
    text: "request refused: it does not carry this run's key",
  });
  const empty = join(recordings, "empty.wav");
  writeFileSync(empty, "");
  assert.deepEqual(
    await readFiles([
      [empty, null, null],
      [clip, 10, 0],
    ]),
    [
      { length: 0, sha: sha256(Buffer.alloc(0)) },
      { length: 0, sha: sha256(Buffer.alloc(0)) },
    ],
  );
});
