// The real program under Xvfb: the window, the page and the command bridge.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startCloud } from "./support/cloud.mjs";
import { dropOnWindow } from "./support/dragDrop.mjs";
import {
  childPids,
  mappedFiles,
  openFiles,
  programPid,
  runKeyOf,
} from "./support/processes.mjs";
import { launch } from "./support/webdriver.mjs";

let app;
let runKey;
before(async () => {
  app = await launch();
  // Read at once, while the program still holds the page script it built the key into.
  runKey = runKeyOf(programPid(app.driver.child.pid));
});
after(async () => {
  await app?.close();
});

test("the window shows the embedded page", async () => {
  const s = app.session;
  assert.equal(await s.url(), "app://localhost/index.html");
  assert.equal(await s.title(), "Lumaro · 婚礼主持人的全功能辅助工具");
  // The front end has rendered into its root.
  await s.waitFor(
    "return document.getElementById('root')?.childElementCount > 0;",
  );
  const size = await s
    .waitFor(
      "return innerWidth === 1280 && innerHeight === 800 && [innerWidth, innerHeight];",
    )
    .catch(() => s.execute("return [innerWidth, innerHeight];"));
  assert.deepEqual(size, [1280, 800]);
  await s.screenshot("desktop-window");
});

test("the window opens centred and cannot be made smaller than 1280 x 720", async () => {
  const s = app.session;
  const rect = await s.cmd("GET", "/window/rect");
  const screen = await s.execute("return [screen.width, screen.height];");
  assert.deepEqual(rect, {
    x: Math.round((screen[0] - 1280) / 2),
    y: Math.round((screen[1] - 800) / 2),
    width: 1280,
    height: 800,
  });
  const shrunk = await s.cmd("POST", "/window/rect", {
    width: 900,
    height: 600,
  });
  assert.deepEqual([shrunk.width, shrunk.height], [1280, 720]);
  const grown = await s.cmd("POST", "/window/rect", {
    width: 1400,
    height: 760,
  });
  assert.deepEqual([grown.width, grown.height], [1400, 760]);
  await s.cmd("POST", "/window/rect", { width: 1280, height: 800 });
  // The page learns its new size after the window has it; a loaded machine shows the gap.
  const inner = await s
    .waitFor(
      "return innerWidth === 1280 && innerHeight === 800 && [innerWidth, innerHeight];",
    )
    .catch(() => s.execute("return [innerWidth, innerHeight];"));
  assert.deepEqual(inner, [1280, 800]);
});

test("the bridge objects are in place and cannot be replaced", async () => {
  const r = await app.session.execute(`
    const b = window.__LUMARO__;
    let replaced = true;
    try { window.__LUMARO__ = {}; replaced = window.__LUMARO__ !== b; } catch { replaced = false; }
    return {
      invoke: typeof b.core.invoke, convert: typeof b.core.convertFileSrc,
      older: typeof b.invoke, resourceDir: typeof b.path.resourceDir,
      internals: typeof window.__LUMARO_INTERNALS__.convertFileSrc,
      frozen: Object.isFrozen(b) && Object.isFrozen(b.core), replaced,
    };`);
  assert.deepEqual(r, {
    invoke: "function",
    convert: "function",
    older: "function",
    resourceDir: "function",
    internals: "function",
    frozen: true,
    replaced: false,
  });
});

test("get_app_info and hardware_id answer through the bridge", async () => {
  const info = await app.session.invoke("get_app_info");
  assert.deepEqual(info, {
    ok: true,
    value: {
      desktop_kernel: true,
      name: "Lumaro",
      recording_kernel: "portaudio",
      version: "0.2.22",
    },
  });
  const id = await app.session.invoke("hardware_id");
  assert.equal(id.ok, true);
  assert.match(
    id.value,
    /^hw-win-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$/,
  );
  const again = await app.session.invoke("hardware_id");
  assert.equal(again.value, id.value);
});

test("a failed command rejects with the error text itself", async () => {
  const r = await app.session.invoke("get_app_info ");
  assert.deepEqual(r, {
    ok: false,
    error: "Command get_app_info  not found",
    type: "string",
  });
  const idle = await app.session.invoke("stop_recording");
  assert.deepEqual(idle, {
    ok: false,
    error: "没有进行中的录音",
    type: "string",
  });
});

test("commands run in the order they were sent", async () => {
  const r = await app.session.executeAsync(`
    const inv = window.__LUMARO__.core.invoke;
    const names = ["rec_status", "pause_recording", "get_app_info", "rec_status", "resume_recording"];
    const order = [];
    Promise.allSettled(names.map((n, i) => inv(n).finally(() => order.push(i))))
      .then((all) => done({ order, states: all.map((a) => a.status) }));`);
  assert.deepEqual(r.order, [0, 1, 2, 3, 4]);
  assert.deepEqual(r.states, [
    "fulfilled",
    "rejected",
    "fulfilled",
    "fulfilled",
    "rejected",
  ]);
});

test("a request without this run's key is refused", async () => {
  const r = await app.session.executeAsync(`
    const send = (headers) => fetch("ipc://localhost/get_app_info", { method: "POST", headers, body: "{}" })
      .then(async (res) => [res.status, await res.text()], (e) => ["error", String(e)]);
    Promise.all([send({}), send({ "X-Lumaro-Key": "0".repeat(64) })]).then(done);`);
  for (const [status, text] of r) {
    assert.equal(status, 403);
    assert.match(text, /refused/);
  }
});

test("a request body of any kind, sent with the run key, is answered and never read", async () => {
  const key = runKey;
  assert.match(
    key ?? "",
    /^[0-9a-f]{64}$/,
    "the run key was found in the program",
  );
  const r = await app.session.executeAsync(
    `
    const key = arguments[0];
    const send = (body, headers) =>
      fetch("ipc://localhost/get_app_info", { method: "POST", headers: { "X-Lumaro-Key": key, ...headers }, body })
        .then(async (res) => [res.status, await res.text()], (e) => ["error", String(e)]);
    const form = new FormData();
    form.append("file", new Blob([new Uint8Array(4096)]), "a.bin");
    (async () => {
      const replies = [];
      for (const [body, headers] of [
        [new Blob(["{}"], { type: "application/json" }), {}],
        [new Blob([new Uint8Array(1 << 20)]), { "Content-Type": "application/octet-stream" }],
        [new Blob([new Uint8Array(16)]), { "Content-Type": "application/octet-stream", "X-Lumaro-Staged": "0/16" }],
        [new Blob(["{}"]), { "Content-Type": "application/json", "X-Lumaro-Args": "%7B%7D" }],
        [form, { "Content-Type": "application/json", "X-Lumaro-Args": "%7B%7D" }],
        [new Uint8Array([123, 125]), { "Content-Type": "application/json" }],
      ])
        replies.push(await send(body, headers));
      done(replies);
    })();`,
    [key],
  );
  assert.deepEqual(r, [
    [
      400,
      "command arguments travel only through the shared memory or the argument header",
    ],
    [400, "byte arguments travel only through the shared memory"],
    [400, "the staged bytes were already taken or overwritten"],
    // The body is left alone; the header's arguments run the command.
    [200, r[3][1]],
    [200, r[4][1]],
    [
      400,
      "command arguments travel only through the shared memory or the argument header",
    ],
  ]);
  assert.equal(JSON.parse(r[3][1]).name, "Lumaro");
  const info = await app.session.invoke("get_app_info");
  assert.equal(info.value.name, "Lumaro");
});

test("page code that patches globals and prototypes never learns the run key", async () => {
  const r = await app.session.executeAsync(`
    const seen = [];
    // No for-of here: the array iterator itself is one of the patches.
    const note = function () { for (let i = 0; i < arguments.length; i++) seen.push(arguments[i]); };
    const original = {
      fetch: window.fetch,
      set: Headers.prototype.set,
      append: Headers.prototype.append,
      stringify: JSON.stringify,
      assign: Object.assign,
      create: Object.create,
      iterator: Array.prototype[Symbol.iterator],
    };
    const restore = () => {
      window.fetch = original.fetch;
      Headers.prototype.set = original.set;
      Headers.prototype.append = original.append;
      JSON.stringify = original.stringify;
      Object.assign = original.assign;
      Object.create = original.create;
      Array.prototype[Symbol.iterator] = original.iterator;
      for (const name of ["Content-Type", "headers", "body", "method", "signal", "window"])
        delete Object.prototype[name];
    };
    for (const name of ["Content-Type", "headers", "body", "method", "signal", "window"])
      Object.defineProperty(Object.prototype, name, {
        configurable: true,
        get() { note(this); return undefined; },
        set(v) { note(this, v); Object.defineProperty(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
      });
    window.fetch = function (...args) { note(...args); return original.fetch.apply(this, args); };
    Headers.prototype.set = function (...args) { note(this, ...args); return original.set.apply(this, args); };
    Headers.prototype.append = function (...args) { note(this, ...args); return original.append.apply(this, args); };
    JSON.stringify = function (...args) { note(...args); return original.stringify.apply(this, args); };
    Object.assign = function (...args) { note(...args); return original.assign.apply(this, args); };
    Object.create = function (...args) { const o = original.create.apply(this, args); note(o); return o; };
    Array.prototype[Symbol.iterator] = function () { note(this); return original.iterator.call(this); };
    const inv = window.__LUMARO__.core.invoke;
    (async () => {
      const calls = [];
      for (const args of [undefined, { path: "x" }, { data: new Uint8Array([1, 2]), width: 4 }])
        calls.push(await inv("get_app_info", args).then((v) => v.name, (e) => "rejected: " + e));
      restore();
      // Every object and text the page saw, tried as the headers of a request of its own.
      const tries = [];
      for (const v of seen) {
        if (v && typeof v === "object" && !(v instanceof Uint8Array)) tries.push(v);
        if (typeof v === "string") tries.push({ "X-Lumaro-Key": v });
      }
      let learned = 0;
      for (const headers of tries) {
        const status = await fetch("ipc://localhost/get_app_info", { method: "POST", headers, body: "{}" })
          .then((res) => res.status, () => 0);
        // Anything but the refusal of a missing key means the key was right.
        if (status !== 403 && status !== 0) learned++;
      }
      done({ calls, seen: seen.length, tries: tries.length, learned });
    })().catch((e) => { restore(); done({ error: String(e) }); });`);
  assert.deepEqual(r.calls, ["Lumaro", "Lumaro", "Lumaro"]);
  assert.ok(r.tries > 0, "the patches saw nothing at all");
  assert.equal(r.learned, 0);
});

/**
 * Returns once the program has decided on every navigation the page started so far. The page
 * asks the program before it answers a script that runs after the navigation's own turn, and
 * the program's answer reaches the page before the next script: after the second, a navigation
 * the program let through has begun.
 */
async function navigationsDecided(s) {
  for (let round = 0; round < 2; round++)
    await s.executeAsync(`setTimeout(() => setTimeout(done, 0), 0);`);
}

test("the main frame never leaves the application", async () => {
  const s = app.session;
  await s.execute(
    `window.__samePage = true; location.href = "file:///etc/passwd";`,
  );
  await navigationsDecided(s);
  assert.equal(await s.url(), "app://localhost/index.html");
  await s.execute(`
    const a = document.createElement("a");
    a.id = "plain-link";
    a.href = "https://example.invalid/";
    a.textContent = "out";
    a.style.cssText = "position:fixed;left:0;top:0;z-index:2147483647;padding:12px;background:#fff";
    document.body.appendChild(a);`);
  await s.click(await s.findElement("#plain-link"));
  await navigationsDecided(s);
  assert.equal(await s.url(), "app://localhost/index.html");
  assert.equal(await s.execute("return window.__samePage;"), true);
  assert.equal(
    await s.execute("return typeof window.__LUMARO__.core.invoke;"),
    "function",
  );
  await s.execute(`document.getElementById("plain-link").remove();`);
});

// The page's drop handling as an application's would be: it takes the drag and keeps each
// drop's types, file names and file texts.
function listenForDrops(s) {
  return s.execute(`
    window.__drops = [];
    window.__onDragOver = (e) => e.preventDefault();
    window.__onDrop = (e) => {
      e.preventDefault();
      const files = [...e.dataTransfer.files];
      window.__drops.push({ types: [...e.dataTransfer.types], files: files.map((f) => f.name) });
      Promise.all(files.map((f) => f.text())).then((texts) => (window.__dropTexts = texts));
    };
    document.addEventListener("dragenter", window.__onDragOver);
    document.addEventListener("dragover", window.__onDragOver);
    document.addEventListener("drop", window.__onDrop);`);
}

function stopListeningForDrops(s) {
  return s.execute(`
    document.removeEventListener("dragenter", window.__onDragOver);
    document.removeEventListener("dragover", window.__onDragOver);
    document.removeEventListener("drop", window.__onDrop);`);
}

test("a file dropped on the window reaches the page as a drop event and the page stays", async () => {
  const s = app.session;
  const dir = mkdtempSync(join(tmpdir(), "lumaro-drop-"));
  const file = join(dir, "婚礼 入场.txt");
  writeFileSync(file, "dropped text");
  await listenForDrops(s);
  await dropOnWindow(s, file);
  const drops = await s.waitFor(
    "return window.__drops.length > 0 && window.__drops;",
  );
  assert.equal(drops.length, 1);
  assert.ok(drops[0].types.includes("text/uri-list"), drops[0].types.join());
  // The page gets the dropped file itself: its name and its exact bytes.
  assert.deepEqual(drops[0].files, ["婚礼 入场.txt"]);
  assert.deepEqual(await s.waitFor("return window.__dropTexts;"), [
    "dropped text",
  ]);
  assert.equal(await s.url(), "app://localhost/index.html");

  // Without a handler of the page, the web view's own drop handling would open the file.
  await stopListeningForDrops(s);
  await dropOnWindow(s, file);
  assert.equal(await s.url(), "app://localhost/index.html");
  assert.equal(
    await s.execute("return typeof window.__LUMARO__.core.invoke;"),
    "function",
  );
});

test("a dropped file is readable through the asset scheme, and a file beside it is not", async () => {
  const s = app.session;
  const dir = mkdtempSync(join(tmpdir(), "lumaro-drop-"));
  const dropped = join(dir, "誓词 草稿.txt");
  const beside = join(dir, "账目.txt");
  writeFileSync(dropped, "dropped text");
  writeFileSync(beside, "kept private");
  await listenForDrops(s);
  try {
    await dropOnWindow(s, dropped);
    await s.waitFor("return window.__drops.length > 0;");
  } finally {
    await stopListeningForDrops(s);
  }
  const replies = await s.executeAsync(
    `const read = (path) =>
       fetch("asset://localhost/" + encodeURIComponent(path)).then(async (r) => [r.status, await r.text()]);
     Promise.all(arguments[0].map(read)).then(done, (e) => done({ error: String(e) }));`,
    [[dropped, beside]],
  );
  assert.deepEqual(replies, [
    [200, "dropped text"],
    [403, "asset outside the allowed folders: " + beside],
  ]);
});

test("a large dropped file reaches the page at once, and its bytes come as the page reads them", async () => {
  const s = app.session;
  const dir = mkdtempSync(join(tmpdir(), "lumaro-drop-"));
  const file = join(dir, "全程.wav");
  const size = 48 << 20;
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4) bytes.writeUInt32LE(i, i);
  writeFileSync(file, bytes);
  await s.execute(`
    window.__large = null;
    window.__onDragOver = (e) => e.preventDefault();
    window.__onDrop = (e) => {
      e.preventDefault();
      const f = e.dataTransfer.files[0];
      window.__largeFile = f;
      window.__large = { name: f.name, size: f.size, type: f.type, isFile: f instanceof File };
    };
    document.addEventListener("dragenter", window.__onDragOver);
    document.addEventListener("dragover", window.__onDragOver);
    document.addEventListener("drop", window.__onDrop);`);
  try {
    await dropOnWindow(s, file);
    assert.deepEqual(await s.waitFor("return window.__large;"), {
      name: "全程.wav",
      size,
      type: "audio/x-wav",
      isFile: true,
    });
    const r = await s.executeAsync(`
      const f = window.__largeFile;
      const words = (blob) => blob.arrayBuffer().then((b) => [...new Uint32Array(b)]);
      Promise.all([
        words(f.slice(1 << 20, (1 << 20) + 12)),
        words(f.slice(-8)),
        f.slice(16, 16).arrayBuffer().then((b) => b.byteLength),
        f.arrayBuffer().then((b) => [b.byteLength, new Uint32Array(b)[(${size} >> 2) - 1]]),
      ]).then(done, (e) => done({ error: String(e) }));`);
    assert.deepEqual(r, [
      [1 << 20, (1 << 20) + 4, (1 << 20) + 8],
      [size - 8, size - 4],
      0,
      [size, size - 4],
    ]);
  } finally {
    await s.execute(`
      document.removeEventListener("dragenter", window.__onDragOver);
      document.removeEventListener("dragover", window.__onDragOver);
      document.removeEventListener("drop", window.__onDrop);`);
  }
});

test("a drop the page takes none of never reaches the next drop", async () => {
  const s = app.session;
  const dir = mkdtempSync(join(tmpdir(), "lumaro-drop-"));
  const first = join(dir, "第一个.txt");
  const second = join(dir, "第二个.txt");
  writeFileSync(first, "first drop");
  writeFileSync(second, "second drop");
  // The first lands where the page takes no drop, so no drop event uses its files.
  await dropOnWindow(s, first);
  await listenForDrops(s);
  try {
    await dropOnWindow(s, second);
    const drops = await s.waitFor(
      "return window.__drops.length > 0 && window.__drops;",
    );
    assert.deepEqual(
      drops.map((d) => d.files),
      [["第二个.txt"]],
    );
    assert.deepEqual(await s.waitFor("return window.__dropTexts;"), [
      "second drop",
    ]);
  } finally {
    await stopListeningForDrops(s);
  }
});

test("a byte array travels as bytes, a number array as JSON", async () => {
  const r = await app.session.executeAsync(`
    const inv = window.__LUMARO__.core.invoke;
    const bytes = new Uint8Array(4096).map((_, i) => i * 7);
    const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e }));
    Promise.all([
      settle(inv("decode_audio", { data: bytes })),
      settle(inv("decode_audio", { data: bytes.buffer })),
      settle(inv("decode_audio", { data: [1, 2, 3] })),
      settle(inv("decode_audio", { data: [1, 2, 256] })),
      settle(inv("decode_audio", { data: "text" })),
      settle(inv("decode_waveform", { data: bytes, width: "wide" })),
    ]).then(done);`);
  // The bytes and a valid number array get past argument reading to the decoder.
  for (const reply of r.slice(0, 3))
    assert.deepEqual(reply, {
      ok: false,
      e: "无法识别音频格式: unsupported feature: core (probe): no suitable format reader found",
    });
  assert.equal(
    r[3].e,
    "invalid args `data` for command `decode_audio`: invalid value: integer `256`, expected u8",
  );
  assert.match(
    r[4].e,
    /^invalid args `data` for command `decode_audio`: invalid type: string "text"/,
  );
  // The other arguments of a byte-array request arrive through the header.
  assert.match(r[5].e, /^invalid args `width` for command `decode_waveform`/);
});

test("the web process shares memory with the program for byte arrays, and page code cannot reach it", async () => {
  const r = await app.session.executeAsync(`
    done({ visible: "__LUMARO_STAGE__" in window, type: typeof window.__LUMARO_STAGE__ });`);
  assert.deepEqual(r, { visible: false, type: "undefined" });
  const program = programPid(app.driver.child.pid);
  assert.ok(program, "the program runs");
  const shared = "/memfd:lumaro-shared (deleted)";
  assert.ok(
    openFiles(program).includes(shared),
    "the program made the shared memory",
  );
  const webProcesses = childPids(program).filter((pid) => {
    const maps = mappedFiles(pid);
    return (
      maps.some((f) => f.endsWith("/web-extensions/lumaro-bridge.so")) &&
      maps.includes(shared)
    );
  });
  assert.equal(
    webProcesses.length,
    1,
    "the web process loaded the module and mapped the memory",
  );
});

test("only external links with target _blank go to the shell, and only allowed ones open", async () => {
  const s = app.session;
  const refused = await s.invoke("plugin:shell|open", {
    path: "file:///etc/passwd",
  });
  assert.equal(refused.ok, false);
  assert.match(refused.error, /refused/);
  const unknown = await s.invoke("plugin:shell|execute", {
    path: "https://example.invalid/",
  });
  assert.deepEqual(unknown, {
    ok: false,
    error: "Command plugin:shell|execute not found",
    type: "string",
  });
  // The link script takes a click over by preventing the web view's own handling.
  await s.execute(`
    window.__clicks = [];
    window.addEventListener("click", (e) => window.__clicks.push(e.defaultPrevented));
    const links = [["shell-link", "tel:+86-10-0000", "_blank"], ["view-link", "ftp://example.invalid/", "_blank"]];
    links.forEach(([id, href, target], i) => {
      const a = document.createElement("a");
      Object.assign(a, { id, href, target, textContent: id });
      a.style.cssText = "position:fixed;left:0;z-index:2147483647;padding:12px;background:#fff;top:" + i * 60 + "px";
      document.body.appendChild(a);
    });`);
  await s.click(await s.findElement("#shell-link"));
  await s.click(await s.findElement("#view-link"));
  assert.deepEqual(
    await s.waitFor("return window.__clicks.length === 2 && window.__clicks;"),
    [true, false],
  );
  await navigationsDecided(s);
  assert.equal(await s.url(), "app://localhost/index.html");
  const handles = await s.cmd("GET", "/window/handles");
  assert.equal(handles.length, 1);
});

test("the page carries the security policy and the web view enforces it", async () => {
  const cloud = await startCloud();
  let r;
  try {
    r = await app.session.executeAsync(`
      const violations = [];
      document.addEventListener("securitypolicyviolation", (e) => violations.push(e.blockedURI));
      const attempt = (url) => fetch(url).then((res) => res.status, () => "failed");
      (async () => {
        const page = await fetch("/index.html");
        const policy = page.headers.get("content-security-policy");
        const outside = await attempt("https://example.invalid/v1/ping");
        const cloud = await attempt("http://127.0.0.1:8787/v1/config/app");
        while (!violations.some((u) => u.startsWith("https://example.invalid")))
          await new Promise((r) => setTimeout(r, 20));
        done({ policy, outside, cloud, violations });
      })();`);
  } finally {
    await cloud.stop();
  }
  assert.match(r.policy, /^default-src 'self'; /);
  assert.match(r.policy, /connect-src [^;]*ipc: [^;]*asset:/);
  assert.equal(r.outside, "failed");
  // The local cloud service is allowed and answers; the outside address was blocked by the
  // policy, not by the network.
  assert.equal(r.cloud, 200);
  assert.ok(
    !r.violations.some((u) => u.includes("127.0.0.1")),
    r.violations.join(),
  );
});

test("a deep link into the application yields the page with its bridge", async () => {
  const s = app.session;
  await s.navigate("app://localhost/schedule/event/42?tab=1");
  await s.waitFor("return document.readyState === 'complete';");
  assert.ok(await s.findElement("#root"));
  const info = await s.invoke("get_app_info");
  assert.equal(info.value.name, "Lumaro");
  await s.navigate("app://localhost/index.html");
});
