// The page's storage lives under the application data folder and survives a restart.
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { appDataDir, freshDirs, launch } from "./support/webdriver.mjs";

const write = `
  localStorage.setItem("pl_probe", "婚礼 " + arguments[0]);
  const open = indexedDB.open("probe-db", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("kv");
  open.onerror = () => done("indexedDB: " + open.error);
  open.onsuccess = () => {
    const tx = open.result.transaction("kv", "readwrite");
    tx.objectStore("kv").put({ text: "主持 " + arguments[0], bytes: new Uint8Array([1, 2, 3]) }, "k");
    tx.oncomplete = async () => {
      try {
        const cache = await caches.open("probe-cache");
        await cache.put("https://model.invalid/probe.bin", new Response("缓存 " + arguments[0]));
        done("written");
      } catch (e) { done("cache: " + e); }
    };
  };`;

const read = `
  const local = localStorage.getItem("pl_probe");
  const open = indexedDB.open("probe-db", 1);
  open.onupgradeneeded = () => open.result.createObjectStore("kv");
  open.onsuccess = () => {
    const get = open.result.transaction("kv").objectStore("kv").get("k");
    get.onsuccess = async () => {
      const row = get.result ?? null;
      const cache = await caches.open("probe-cache");
      const hit = await cache.match("https://model.invalid/probe.bin");
      done({
        local,
        idb: row && { text: row.text, bytes: Array.from(row.bytes) },
        cache: hit ? await hit.text() : null,
        storage: typeof navigator.storage?.estimate,
      });
    };
  };`;

/** Waits until a file below `dir` holds `text` (as UTF-8 or UTF-16, as databases keep it). */
async function waitUntilStored(dir, text, timeoutMs = 15000) {
  const forms = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const files = existsSync(dir)
      ? readdirSync(dir, { recursive: true, withFileTypes: true }).filter((e) =>
          e.isFile(),
        )
      : [];
    for (const entry of files) {
      let bytes;
      try {
        bytes = readFileSync(join(entry.parentPath ?? entry.path, entry.name));
      } catch {
        continue; // replaced meanwhile
      }
      if (forms.some((form) => bytes.includes(form))) return;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`"${text}" did not reach ${dir} within ${timeoutMs} ms`);
}

test("IndexedDB, local storage and Cache Storage survive a restart", async () => {
  const dirs = freshDirs();
  const token = String(Date.now());

  const first = await launch({ dirs });
  try {
    assert.equal(await first.session.executeAsync(write, [token]), "written");
    // Local storage is written back lazily: close only once the value is on disk.
    await waitUntilStored(join(appDataDir(dirs), "webview"), `婚礼 ${token}`);
  } finally {
    await first.close();
  }

  const second = await launch({ dirs });
  try {
    const r = await second.session.executeAsync(read);
    assert.deepEqual(r, {
      local: `婚礼 ${token}`,
      idb: { text: `主持 ${token}`, bytes: [1, 2, 3] },
      cache: `缓存 ${token}`,
      storage: "function",
    });
  } finally {
    await second.close();
  }
  assert.ok(existsSync(join(appDataDir(dirs), "webview")));
});
