// The audio files a host really has, inside the real program: files no decoder reads are named
// at import and not kept, an Ogg gets its true length, an empty song in a playlist is skipped
// while every other song plays (clicked, and as the song decoded ahead), and a conversion batch
// of every odd file ends with one line per file.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import {
  emptySongExpression,
  makeOddFiles,
  pushOddPlaylists,
  probedLengthMs,
} from "../e2e-browser/support/oddFiles.mjs";
import { signInOtherDevice } from "../e2e-browser/support/otherDevice.mjs";
import { startCloud } from "./support/cloud.mjs";
import {
  batchMilliseconds,
  chooseFiles,
  chooseOutput,
  clickStart,
  openConvertView,
  pageReadableFolder,
  watchBatch,
} from "./support/convertView.mjs";
import {
  answerNextDialog,
  eventually,
  visibleWindows,
  xdotool,
} from "./support/dialogWindow.mjs";
import { openPlaylist, signIn } from "./support/signIn.mjs";
import { toastShown, watchToasts } from "./support/toasts.mjs";
import { freshDirs, launch } from "./support/webdriver.mjs";

const PHONE = "13800006262";
const dirs = freshDirs("lumaro-odd-songs");
const output = join(dirs.root, "Converted");

let cloud;
let app;
let odd;
let inputs;

before(async () => {
  mkdirSync(output);
  odd = makeOddFiles();
  cloud = await startCloud();
  const other = await signInOtherDevice(cloud, PHONE);
  await pushOddPlaylists(other);
  app = await launch({ dirs });
  const folder = pageReadableFolder(dirs);
  inputs = odd.files.map((f) => {
    const path = join(folder, f.name);
    copyFileSync(f.path, path);
    return path;
  });
});

after(async () => {
  await app?.close();
  await cloud?.stop();
  odd?.remove();
});

function playingTitle(s, title) {
  return s.waitFor(
    `return document.querySelector(".pb-title")?.textContent === arguments[0] &&
       document.querySelector(".pb-play")?.getAttribute("aria-pressed") === "true" &&
       document.querySelector(".pb-time")?.textContent >= "00:01";`,
    { args: [title], timeoutMs: 20000 },
  );
}

function clickRow(s, title) {
  return s.waitFor(
    `const row = [...document.querySelectorAll(".music-view .song-row")].find((r) => r.querySelector(".song-title")?.textContent === arguments[0]);
     row?.click();
     return Boolean(row);`,
    { args: [title] },
  );
}

test("import names the files no decoder reads, keeps the rest and lists an Ogg's true length", async () => {
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await openPlaylist(s, "导入");
  await s.waitFor(`return document.querySelector(".music-view") !== null;`);
  await watchToasts(s);
  const dropped = await s.executeAsync(
    `(async () => {
       const convert = window.__LUMARO__.core.convertFileSrc;
       const data = new DataTransfer();
       for (const [path, name] of arguments[0]) {
         const response = await fetch(convert(path));
         data.items.add(new File([await response.blob()], name));
       }
       const view = document.querySelector(".music-view");
       for (const type of ["dragenter", "dragover", "drop"])
         view.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
       return data.files.length;
     })().then(done, (e) => done(String(e)));`,
    [inputs.map((path, k) => [path, odd.files[k].name])],
    60000,
  );
  assert.equal(dropped, odd.files.length);
  await toastShown(
    s,
    "已导入 6 首（音源保存在本机）；「空」、「说明」、「只有头」无法读取音频，未导入",
    60000,
  );
  const songs = await s.executeAsync(
    `const open = indexedDB.open("pellora");
     open.onsuccess = () => {
       const all = open.result.transaction("songs").objectStore("songs").getAll();
       all.onsuccess = () => { open.result.close(); done(all.result); };
     };`,
  );
  const imported = songs
    .filter((song) => song.playlist_id === "pl-import")
    .sort((a, b) => a.sort_order - b.sort_order);
  assert.deepEqual(
    imported.map((song) => song.title),
    odd.files.filter((f) => f.readable).map((f) => f.title),
  );
  const ogg = odd.files.find((f) => f.name === "主题.ogg");
  const listed = imported.find((song) => song.title === "主题").duration_ms;
  assert.ok(
    Math.abs(listed - probedLengthMs(ogg.path)) < 10,
    `listed ${listed} ms, ffprobe ${probedLengthMs(ogg.path)} ms`,
  );
});

test("every other song of a playlist holding an empty one plays, clicked and as the next song", async () => {
  const s = app.session;
  await s.executeAsync(
    `(${emptySongExpression({ id: "s-empty", playlistId: "pl-show", title: "空白", sortOrder: 1 })}).then(done, (e) => done(String(e)));`,
  );
  await s.execute(`location.reload();`);
  await s.waitFor(`return document.getElementById("workbench") !== null;`, {
    timeoutMs: 30000,
  });
  await openPlaylist(s, "演出");
  await s.waitFor(
    `return document.querySelectorAll(".music-view .song-row").length === 4;`,
  );
  await watchToasts(s);
  // 开场 sounds while the empty song after it is decoded ahead; 送客, which the opening of the
  // workbench did not decode, is decoded after it.
  await clickRow(s, "开场");
  await playingTitle(s, "开场");
  await clickRow(s, "送客");
  await playingTitle(s, "送客");
  await clickRow(s, "敬酒");
  await playingTitle(s, "敬酒");
  await clickRow(s, "空白");
  await toastShown(s, "音源加载失败，已自动跳过");
  await playingTitle(s, "敬酒");
  // At the natural end of 开场 the empty song is next: it is skipped and 敬酒 follows.
  await s.execute(`window.__toasts = [];`);
  await clickRow(s, "开场");
  await playingTitle(s, "开场");
  await toastShown(s, "音源加载失败，已自动跳过");
  await playingTitle(s, "敬酒");
});

test("a conversion batch holding every odd file ends with one line per file", async () => {
  const s = app.session;
  await openConvertView(s);
  assert.equal(await chooseFiles(s, inputs), odd.files.length);
  await chooseOutput(s, "mp3_320");
  await watchBatch(s, odd.files.length);
  const seen = new Set(visibleWindows());
  await clickStart(s);
  const dialog = await eventually(
    () => visibleWindows().find((id) => !seen.has(id)),
    "the folder dialog",
  );
  // The dialog says what it asks for.
  assert.equal(xdotool("getwindowname", dialog), "选择保存转换结果的文件夹");
  await answerNextDialog({ type: output, viaLocation: true }, seen);
  await batchMilliseconds(s, 120000);
  const notes = await s.execute(
    `return [...document.querySelectorAll(".convert-row-note")].map((e) => e.textContent);`,
  );
  assert.equal(notes.length, odd.files.length);
  // The results are in the chosen folder, so the header does not point at Downloads.
  assert.deepEqual(
    await s.execute(
      `return [...document.querySelectorAll(".convert-queue .row button")].map((b) => b.textContent);`,
    ),
    ["打开保存目录", "一键导入当前歌单"],
  );
  // A sentence of the program's, never a library's English.
  for (const note of notes.filter((n) => n.startsWith("失败："))) {
    assert.doesNotMatch(note, /[A-Za-z]/, note);
  }
  const failed = notes.flatMap((note, k) =>
    note.startsWith("失败：") ? [odd.files[k].name] : [],
  );
  assert.deepEqual(
    failed,
    ["空.mp3", "说明.mp3", "只有头.wav"],
    notes.join(" | "),
  );
  await toastShown(s, "批量处理完成：成功 6 / 失败 3");
  assert.ok(
    notes.every(
      (note) => note.startsWith("失败：") || note.startsWith("已保存 · "),
    ),
    notes.join(" | "),
  );
});
