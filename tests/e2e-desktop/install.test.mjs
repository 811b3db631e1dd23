// The installed tree: `cmake --install` into a temporary prefix, the desktop entry and icons
// that launchers read, and the installed program serving a demonstration clip through the
// asset scheme from its resource folder, its web process running the installed module.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { childPids, mappedFiles, programPid } from "./support/processes.mjs";
import { buildDir, launch } from "./support/webdriver.mjs";

const prefix = mkdtempSync(join(tmpdir(), "lumaro-install-"));
const entry = join(prefix, "share/applications/com.orvane.desktop.desktop");
const clipNames = [
  "01-暖场-轻柔.wav",
  "02-开场-欢快.wav",
  "03-入场-神圣.wav",
  "04-誓言-深情.wav",
  "05-戒指-浪漫.wav",
  "06-敬茶-温情.wav",
  "07-祝酒-热烈.wav",
  "08-送客-温馨.wav",
  "d03.wav",
];

let app;
before(async () => {
  execFileSync("cmake", ["--install", buildDir, "--prefix", prefix], {
    stdio: "ignore",
  });
  app = await launch({ binary: join(prefix, "bin/lumaro") });
});
after(async () => {
  await app?.close();
});

test("the desktop entry is valid and starts the installed program", () => {
  execFileSync("desktop-file-validate", [entry]);
  const text = readFileSync(entry, "utf8");
  assert.match(text, new RegExp(`^Exec="${join(prefix, "bin/lumaro")}"$`, "m"));
  assert.match(text, /^Name=Lumaro$/m);
  assert.match(text, /^Name\[zh_CN\]=.*婚礼/m);
  assert.match(text, /^Categories=AudioVideo;Audio;$/m);
  assert.match(text, /^Icon=com\.orvane\.desktop$/m);
  assert.ok(existsSync(join(prefix, "bin/lumaro-cloud")));
});

test("the icon is in the hicolor theme at every size", () => {
  for (const size of [16, 24, 32, 48, 64, 128, 256]) {
    const png = readFileSync(
      join(
        prefix,
        `share/icons/hicolor/${size}x${size}/apps/com.orvane.desktop.png`,
      ),
    );
    // The width and height of a PNG's header chunk.
    assert.deepEqual(
      [png.readUInt32BE(16), png.readUInt32BE(20)],
      [size, size],
    );
  }
  assert.ok(
    existsSync(
      join(prefix, "share/icons/hicolor/scalable/apps/com.orvane.desktop.svg"),
    ),
  );
});

test("the installed program serves every demonstration clip from its resource folder", async () => {
  const r = await app.session.executeAsync(
    `
    const bridge = window.__LUMARO__;
    (async () => {
      const dir = (await bridge.path.resourceDir()).replace(/\\/$/, "");
      const clips = [];
      for (const name of arguments[0]) {
        const response = await fetch(bridge.core.convertFileSrc(dir + "/demo-audio/" + name));
        const bytes = new Uint8Array(await response.arrayBuffer());
        clips.push({ name, ok: response.ok, riff: String.fromCharCode(...bytes.slice(0, 4)),
                     size: bytes.length, sum: bytes.reduce((a, b) => (a * 31 + b) >>> 0, 7) });
      }
      const embedded = await fetch("/demo-audio/d03.wav").then((res) => res.arrayBuffer());
      done({ dir, clips, embedded: embedded.byteLength });
    })().catch((e) => done({ error: String(e) }));`,
    [clipNames],
  );
  assert.equal(r.error, undefined);
  assert.equal(r.dir, join(prefix, "share/lumaro/resources"));
  for (const clip of r.clips) {
    assert.equal(clip.ok, true, clip.name);
    assert.equal(clip.riff, "RIFF", clip.name);
    assert.ok(clip.size > 44 + 22050, clip.name);
  }
  const byName = Object.fromEntries(r.clips.map((c) => [c.name, c]));
  // "d03.wav" is the third clip under another name; the stages all sound different.
  assert.equal(byName["d03.wav"].sum, byName["03-入场-神圣.wav"].sum);
  assert.equal(new Set(r.clips.map((c) => c.sum)).size, 8);
  assert.equal(r.embedded, byName["d03.wav"].size);
});

test("the installed program's web process loads the module installed beside it", () => {
  const program = programPid(app.driver.child.pid, join(prefix, "bin/lumaro"));
  assert.ok(program, "the installed program runs");
  const modules = childPids(program)
    .flatMap(mappedFiles)
    .filter((file) => file.endsWith("/lumaro-bridge.so"));
  assert.ok(
    modules.includes(
      join(prefix, "lib/lumaro/web-extensions/lumaro-bridge.so"),
    ),
    JSON.stringify(modules),
  );
});
