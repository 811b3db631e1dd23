// Playlist export and browser-style downloads in the real program: a package saved through
// the GTK save dialog, and a link download that lands in Downloads under a free name.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  writeFileSync,
} from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startCloud } from "./support/cloud.mjs";
import { answerDialog, eventually } from "./support/dialogWindow.mjs";
import { signIn } from "./support/signIn.mjs";
import { freshDirs, launch } from "./support/webdriver.mjs";

let cloud;
let app;
const dirs = freshDirs("lumaro-export");
const downloads = join(dirs.home, "Downloads");

before(async () => {
  mkdirSync(downloads);
  cloud = await startCloud();
  app = await launch({ dirs });
  await signIn(app.session, cloud, "13800005555");
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

const synced = `return document.querySelector(".sync-text")?.textContent?.startsWith("上次同步");`;

// Puts a playlist with two stored songs straight into the page's database once the first
// sync (a full snapshot, which replaces the tables) is over, then reloads so the store reads
// them.
async function seedPlaylist(s, id, name) {
  await s.waitFor(synced, { timeoutMs: 30000 });
  const seeded = await s.executeAsync(
    `const open = indexedDB.open("pellora");
     open.onsuccess = () => {
       const db = open.result;
       const tx = db.transaction(["playlists", "songs", "localBlobs"], "readwrite");
       const now = Date.now();
       const base = { version: 1, created_at: now, updated_at: now, deleted_at: null };
       const [listId, listName] = arguments;
       tx.objectStore("playlists").put({ ...base, id: listId, name: listName, sort_order: 0,
         loop_mode: "sequence", p1_mode: 0, locked: 0 });
       const song = (id, title, order) => ({ ...base, id: listId + id, playlist_id: listId, title,
         artist: null, album: null, duration_ms: 2000, sort_order: order, source: "local",
         fade_in_ms: 0, fade_out_ms: 0, play_mode: "sequence", gain_db: 0 });
       tx.objectStore("songs").put(song("s-1", "入场", 0));
       tx.objectStore("songs").put(song("s-2", "敬酒:干杯", 1));
       const blob = (bytes, type) => new Blob([new Uint8Array(bytes)], { type });
       tx.objectStore("localBlobs").put({ id: listId + "s-1", blob: blob([1, 2, 3], "audio/mpeg"),
         name: "a.mp3", mime: "audio/mpeg", size: 3, created_at: now });
       tx.objectStore("localBlobs").put({ id: listId + "s-2", blob: blob([4, 5], "audio/wav"),
         name: "b.wav", mime: "audio/wav", size: 2, created_at: now });
       tx.oncomplete = () => done(true);
       tx.onerror = () => done(String(tx.error));
     };
     open.onerror = () => done(String(open.error));`,
    [id, name],
  );
  assert.equal(seeded, true);
  await s.execute("location.reload();");
  await s.waitFor(`return document.getElementById("workbench") !== null;`, {
    timeoutMs: 30000,
  });
  await s.waitFor(synced, { timeoutMs: 30000 });
  await s.waitFor(
    `return [...document.querySelectorAll(".side-playlists .side-item")].some((r) => r.textContent.includes(arguments[0]));`,
    { args: [name] },
  );
}

/** Opens the menu of the sidebar playlist named `name` and clicks its entry `label`. */
function runMenuEntry(s, name, label) {
  return s.execute(
    `const row = [...document.querySelectorAll(".side-playlists .side-item")].find((r) => r.textContent.includes(arguments[0]));
     row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 40, clientY: 200 }));
     [...document.querySelectorAll(".pl-menu-item")].find((b) => b.textContent === arguments[1]).click();`,
    [name, label],
  );
}

test("a playlist package is saved through the save dialog and reads back whole", async () => {
  const s = app.session;
  await seedPlaylist(s, "pl-x", "婚礼");
  const target = join(dirs.root, "package.zip");
  await answerDialog(() => runMenuEntry(s, "婚礼", "导出歌单包"), {
    type: target,
  });
  await s.waitFor(
    `return document.querySelector(".toast")?.textContent === "歌单包已导出：2 首音频 + 播放清单.m3u8";`,
  );
  assert.ok(existsSync(target));
  const test = execFileSync("unzip", ["-t", target], { encoding: "utf8" });
  assert.match(test, /No errors detected/);
  // unzip takes an entry's name from its Unicode Path field: without it, the Chinese names
  // came out garbled and the package's playlist found none of its songs.
  const unpacked = join(dirs.root, "unpacked");
  execFileSync("unzip", ["-q", target, "-d", unpacked], {
    env: { ...process.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8" },
  });
  assert.deepEqual(readdirSync(unpacked).sort(), [
    "01-入场.mp3",
    "02-敬酒_干杯.wav",
    "播放清单.m3u8",
  ]);
  assert.deepEqual(
    [...readFileSync(join(unpacked, "02-敬酒_干杯.wav"))],
    [4, 5],
  );
  const listing = execFileSync(
    "/usr/bin/python3",
    [
      "-c",
      `import json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps([[i.filename, list(z.read(i))] for i in z.infolist()]))`,
      target,
    ],
    { encoding: "utf8" },
  );
  const files = JSON.parse(listing);
  assert.deepEqual(files.slice(0, 2), [
    ["01-入场.mp3", [1, 2, 3]],
    ["02-敬酒_干杯.wav", [4, 5]],
  ]);
  assert.equal(files[2][0], "播放清单.m3u8");
  assert.equal(
    Buffer.from(files[2][1]).toString("utf8"),
    "\uFEFF#EXTM3U\r\n#PLAYLIST:婚礼\r\n#EXTINF:2,入场\r\n01-入场.mp3\r\n#EXTINF:2,敬酒:干杯\r\n02-敬酒_干杯.wav",
  );
});

test("a playlist name with folders in it is saved under a cleaned name where the dialog opened", async () => {
  const s = app.session;
  const escape = join(dirs.home, "Music2");
  mkdirSync(escape);
  await seedPlaylist(s, "pl-evil", "../Music2/evil");
  await answerDialog(() => runMenuEntry(s, "../Music2/evil", "导出 m3u"), {
    keys: ["Return"],
  });
  await s.waitFor(
    `return document.querySelector(".toast")?.textContent === "已导出 m3u（2 首）";`,
  );
  assert.deepEqual(readdirSync(escape), []);
  const saved = readFileSync(join(downloads, ".._Music2_evil.m3u"), "utf8");
  assert.match(saved, /^\uFEFF?#EXTM3U/);
  assert.match(saved, /入场/);
});

test("a link download lands in Downloads under a free name and the page hears of it", async () => {
  const s = app.session;
  writeFileSync(join(downloads, "名单.txt"), "old");
  const download = (text) =>
    s.executeAsync(
      `const url = URL.createObjectURL(new Blob([arguments[0]]));
       window.addEventListener("pl:download", function heard(e) {
         if (e.detail.url !== url) return;
         window.removeEventListener("pl:download", heard);
         done(e.detail);
       });
       const a = document.createElement("a");
       a.href = url;
       a.download = "名单.txt";
       document.body.append(a);
       a.click();
       a.remove();`,
      [text],
    );
  const first = await download("第一份");
  assert.equal(first.state, "saved");
  assert.equal(first.path, join(downloads, "名单-1.txt"));
  const second = await download("第二份");
  assert.equal(second.path, join(downloads, "名单-2.txt"));
  assert.equal(readFileSync(join(downloads, "名单.txt"), "utf8"), "old");
  assert.equal(readFileSync(first.path, "utf8"), "第一份");
  assert.equal(
    await eventually(
      () => readFileSync(second.path, "utf8") || null,
      "the second file",
    ),
    "第二份",
  );

  // A navigation to a blob is saved too, instead of replacing the workbench with the text.
  const navigated = await s.executeAsync(
    `const url = URL.createObjectURL(new Blob(["第三份"], { type: "text/plain" }));
     window.addEventListener("pl:download", (e) => e.detail.url === url && done(e.detail));
     location.href = url;`,
  );
  assert.equal(navigated.state, "saved");
  assert.ok(navigated.path.startsWith(downloads + "/"), navigated.path);
  assert.equal(readFileSync(navigated.path, "utf8"), "第三份");
  assert.equal(
    await s.execute(`return document.getElementById("workbench") !== null;`),
    true,
  );
});

test("a save dialog opens where the last file of its kind was saved, else in Documents", async () => {
  const s = app.session;
  const documents = join(dirs.home, "Documents");
  const chosen = join(dirs.root, "Chosen");
  mkdirSync(documents);
  mkdirSync(chosen);
  const toastIs = (text) =>
    s.waitFor(
      `return document.querySelector(".toast")?.textContent === arguments[0];`,
      {
        args: [text],
      },
    );
  const clearToast = () =>
    s.waitFor(`return document.querySelector(".toast") === null;`, {
      timeoutMs: 10000,
    });
  const exportM3u = async (name, answer) => {
    await clearToast();
    await answerDialog(() => runMenuEntry(s, name, "导出 m3u"), answer);
    await toastIs("已导出 m3u（2 首）");
  };

  // The last playlist file went to Downloads; the next one is offered there too.
  await exportM3u("婚礼", { keys: ["Return"] });
  assert.match(readFileSync(join(downloads, "婚礼.m3u"), "utf8"), /^#EXTM3U/);
  // An ASCII name: xdotool can drop the first of several non-ASCII characters it types.
  await exportM3u("婚礼", { type: join(chosen, "wedding.m3u") });
  await exportM3u("../Music2/evil", { keys: ["Return"] });
  assert.deepEqual(readdirSync(chosen).sort(), [
    ".._Music2_evil.m3u",
    "wedding.m3u",
  ]);

  // A kind of file not saved yet opens in Documents, not in the program's working folder.
  await clearToast();
  await s.execute(
    `[...document.querySelectorAll(".fn-card")].find((c) => c.textContent.includes("档期管理")).click();`,
  );
  await s.waitFor(`return document.querySelector(".schedule-view") !== null;`);
  await answerDialog(
    () =>
      s.execute(
        `[...document.querySelectorAll(".schedule-view button")].find((b) => b.textContent === "导出 CSV").click();`,
      ),
    { keys: ["Return"] },
  );
  await s.waitFor(
    `return document.querySelector(".toast")?.textContent?.startsWith("已导出 ");`,
  );
  assert.deepEqual(
    readdirSync(documents).filter((n) => n.endsWith(".csv")).length,
    1,
  );
});
