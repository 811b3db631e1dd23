// Steps of the conversion view inside the real program, shared by its test and its benchmark.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { appDataDir } from "./webdriver.mjs";

/**
 * A folder the page can read through the asset scheme: files placed there reach the view's
 * file input as if the user had chosen them.
 */
export function pageReadableFolder(dirs) {
  const folder = join(appDataDir(dirs), "recordings", "convert-input");
  mkdirSync(folder, { recursive: true });
  return folder;
}

export async function openConvertView(s) {
  await s.waitFor(
    `const card = [...document.querySelectorAll(".fn-card")].find((c) => c.textContent.includes("格式转换"));
     card?.click();
     return document.querySelector(".convert-view") !== null;`,
  );
}

/** Reads the files through the asset scheme and hands them to the view's file input. */
export async function chooseFiles(s, paths) {
  const result = await s.executeAsync(
    `(async () => {
       const convert = window.__LUMARO__.core.convertFileSrc;
       const files = new DataTransfer();
       for (const path of arguments[0]) {
         const response = await fetch(convert(path));
         if (!response.ok) throw new Error("cannot read " + path);
         files.items.add(new File([await response.blob()], path.split("/").pop()));
       }
       // Counted first: the view empties its input once it has taken the files.
       const count = files.files.length;
       const input = document.getElementById("convert-file-input");
       input.files = files.files;
       input.dispatchEvent(new Event("change", { bubbles: true }));
       return count;
     })().then(done, (e) => done({ error: String(e) }));`,
    [paths],
    120000,
  );
  if (result?.error) throw new Error(result.error);
  return result;
}

export async function chooseOutput(s, key) {
  await s.execute(
    `const select = document.querySelector(".convert-view select");
     select.value = arguments[0];
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    [key],
  );
}

/** Watches the queue from inside the page: when the first item started and the last ended. */
export async function watchBatch(s, total) {
  await s.execute(
    `const total = arguments[0];
     window.__convertTimes = { start: null, end: null };
     const observer = new MutationObserver(() => {
       const times = window.__convertTimes;
       if (times.start === null && document.querySelector('.convert-row[data-status="running"]'))
         times.start = performance.now();
       const counts = document.querySelector(".convert-counts")?.textContent ?? "";
       const match = /成功 (\\d+) · 失败 (\\d+)/.exec(counts);
       if (times.end === null && match && Number(match[1]) + Number(match[2]) === total) {
         times.end = performance.now();
         observer.disconnect();
       }
     });
     observer.observe(document.querySelector(".convert-view"), { subtree: true, childList: true, characterData: true, attributes: true });`,
    [total],
  );
}

/** Clicks the start button; resolves at once (a folder dialog may be opening). */
export function clickStart(s) {
  return s.execute(
    `[...document.querySelectorAll(".convert-view button")].find((b) => b.textContent.startsWith("开始批量转换")).click();
     return true;`,
  );
}

/** Waits for the batch watched by `watchBatch` to end; the milliseconds it ran. */
export async function batchMilliseconds(s, timeoutMs) {
  const times = await s.waitFor(
    `const t = window.__convertTimes; return t && t.end !== null ? t : null;`,
    { timeoutMs, intervalMs: 200 },
  );
  return times.end - times.start;
}
