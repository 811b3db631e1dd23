// A file dropped on the music view inside the real program is imported and the page stays on
// the workbench: the view takes the drag and drop events before the web view would open the file.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { signInOtherDevice } from "../e2e-browser/support/otherDevice.mjs";
import { monoWav16 } from "../e2e-browser/support/wav.mjs";
import { startCloud } from "./support/cloud.mjs";
import { dropOnWindow } from "./support/dragDrop.mjs";
import { openPlaylist, signIn } from "./support/signIn.mjs";
import { launch } from "./support/webdriver.mjs";

const PHONE = "13800007777";
const RATE = 8000;

let cloud;
let app;
before(async () => {
  cloud = await startCloud();
  const other = await signInOtherDevice(cloud, PHONE);
  await other.createPlaylist({ id: "pl-stage", name: "现场" });
  app = await launch();
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

test("a WAV dropped on the music view is imported and the workbench stays", async () => {
  const s = app.session;
  await signIn(s, cloud, PHONE);
  await openPlaylist(s, "现场");
  await s.waitFor(`return document.querySelector(".music-view") !== null;`);
  const before = await s.url();

  const wav = monoWav16(RATE, RATE * 2, (i) =>
    Math.round(8000 * Math.sin(i / 5)),
  );
  // The drag is made in the page: WebDriver has no way to drag a file from the desktop.
  const fire = (type) =>
    s.execute(
      `const event = new DragEvent(arguments[0], { bubbles: true, cancelable: true, dataTransfer: window.dropData });
       document.querySelector(".music-view").dispatchEvent(event);
       return event.defaultPrevented;`,
      [type],
    );
  await s.execute(
    `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     window.dropData = new DataTransfer();
     window.dropData.items.add(new File([bytes], "入场.wav", { type: "audio/wav" }));`,
    [wav.toString("base64")],
  );
  assert.deepEqual(
    [await fire("dragenter"), await fire("dragover")],
    [true, true],
  );
  assert.equal(
    await s.waitFor(
      `return document.querySelector(".music-drop-overlay")?.textContent;`,
    ),
    "拖入音频文件批量导入支持多文件同时拖入",
  );
  assert.equal(await fire("drop"), true);
  await s.waitFor(
    `return [...document.querySelectorAll(".song-row .song-title")].some((e) => e.textContent === "入场");`,
    { timeoutMs: 15000 },
  );
  assert.equal(await s.url(), before);
  assert.ok(
    await s.execute(`return document.getElementById("workbench") !== null;`),
  );
  assert.equal(
    await s.execute(`return document.querySelector(".music-drop-overlay");`),
    null,
  );
  await s.screenshot("desktop-music-drop");
});

test("a WAV dragged from another program onto the music view is imported", async () => {
  const s = app.session;
  await s.waitFor(`return document.querySelector(".music-view") !== null;`);
  const file = join(mkdtempSync(join(tmpdir(), "lumaro-drop-")), "敬酒.wav");
  const wav = monoWav16(RATE, RATE, (i) => Math.round(6000 * Math.sin(i / 3)));
  writeFileSync(file, wav);
  await dropOnWindow(s, file);
  await s.waitFor(
    `return [...document.querySelectorAll(".song-row .song-title")].some((e) => e.textContent === "敬酒");`,
    { timeoutMs: 15000 },
  );
  assert.ok(
    await s.execute(`return document.getElementById("workbench") !== null;`),
  );
  // The local library keeps the dropped file's own bytes, not an empty stand-in.
  const stored = await s.executeAsync(`
    const open = indexedDB.open("pellora");
    open.onerror = () => done({ error: String(open.error) });
    open.onsuccess = () => {
      const db = open.result;
      const all = db.transaction("localBlobs").objectStore("localBlobs").getAll();
      all.onsuccess = async () => {
        const row = all.result.find((r) => r.name === "敬酒.wav");
        const bytes = row ? new Uint8Array(await row.blob.arrayBuffer()) : null;
        db.close();
        done(row && { size: row.size, length: bytes.length, head: [...bytes.subarray(0, 4)] });
      };
    };`);
  assert.deepEqual(stored, {
    size: wav.length,
    length: wav.length,
    head: [...wav.subarray(0, 4)],
  });
});
