// A file dropped on the music view inside the real program is imported and the page stays on
// the workbench: the view takes the drag and drop events before the web view would open the file.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { monoWav16 } from "../e2e-browser/support/wav.mjs";
import { startCloud } from "./support/cloud.mjs";
import { clickButton, signIn } from "./support/signIn.mjs";
import { launch } from "./support/webdriver.mjs";

const RATE = 8000;

let cloud;
let app;
before(async () => {
  cloud = await startCloud();
  app = await launch();
});
after(async () => {
  await app?.close();
  await cloud?.stop();
});

test("a WAV dropped on the music view is imported and the workbench stays", async () => {
  const s = app.session;
  await signIn(s, cloud, "13800007777");
  await s.click(await s.findElement('[title="新建歌单"]'));
  await s.waitFor(`return document.querySelector(".dlg-card input") !== null;`);
  const input = await s.findElement(".dlg-card input");
  await s.cmd("POST", `/element/${input}/value`, { text: "现场" });
  await clickButton(s, "确定");
  await s.waitFor(
    `const row = [...document.querySelectorAll(".side-playlists .side-item")].find((e) => e.textContent.includes("现场"));
     if (row) row.click();
     return Boolean(row);`,
  );
  await s.waitFor(`return document.querySelector(".music-view") !== null;`);
  const before = await s.url();

  const wav = monoWav16(RATE, RATE * 2, (i) =>
    Math.round(8000 * Math.sin(i / 5)),
  );
  const handled = await s.execute(
    `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     const data = new DataTransfer();
     data.items.add(new File([bytes], "入场.wav", { type: "audio/wav" }));
     const target = document.querySelector(".song-scroller, .music-empty") || document.querySelector(".music-view");
     const fire = (type) => {
       const event = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data });
       target.dispatchEvent(event);
       return event.defaultPrevented;
     };
     const entered = fire("dragenter");
     const over = fire("dragover");
     const overlay = document.querySelector(".music-drop-overlay")?.textContent ?? null;
     const dropped = fire("drop");
     return { entered, over, dropped, overlay };`,
    [wav.toString("base64")],
  );
  assert.deepEqual(handled, {
    entered: true,
    over: true,
    dropped: true,
    overlay: "拖入音频文件批量导入支持多文件同时拖入",
  });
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
