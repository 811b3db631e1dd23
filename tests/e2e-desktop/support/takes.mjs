// The recording view of the real program: opening it, recording, reading its figures and list,
// and ending the program the hard way.
import { execFileSync } from "node:child_process";
import {
  closeSync,
  existsSync,
  openSync,
  readSync,
  readdirSync,
  statSync,
} from "node:fs";
import { join } from "node:path";
import { eventually } from "./dialogWindow.mjs";
import { programPid } from "./processes.mjs";
import { clickButton, text } from "./signIn.mjs";
import { buildDir } from "./webdriver.mjs";

export const syntheticInput = {
  LUMARO_AUDIO_INPUT: "synthetic",
  LUMARO_SYNTHETIC_NAME: "调音台 输入",
  LUMARO_SYNTHETIC_RATE: "48000",
  LUMARO_SYNTHETIC_CHANNELS: "2",
  LUMARO_SYNTHETIC_SPEED: "500",
};

export async function openRecordingView(s) {
  await clickButton(s, "控台录音录制、管理录音");
  await s.waitFor(
    `return [...document.querySelectorAll(".rec-device option")].some((o) => o.textContent === "调音台 输入（默认）");`,
    { timeoutMs: 20000 },
  );
}

/** "MM:SS" (minutes past 59 included) in seconds. */
export function seconds(clock) {
  const [minutes, secs] = clock.split(":").map(Number);
  return minutes * 60 + secs;
}

/** Starts a take and waits until its figures show `minutes` recorded; the seconds shown. */
export async function recordFor(s, minutes) {
  await clickButton(s, "开始录音");
  const shown = await s.waitFor(
    `const t = document.querySelector(".rec-figures")?.textContent ?? "";
     return Number(t.split(":")[0]) >= arguments[0] && t;`,
    { args: [minutes], timeoutMs: 120000, intervalMs: 100 },
  );
  return seconds(shown.split(" · ")[0]);
}

/** Collects every toast text the page shows from now on into `window.__toasts`. */
export async function watchToasts(s) {
  await s.execute(`
    window.__toasts = [];
    const note = () => {
      const t = document.querySelector(".toast")?.textContent;
      if (t && window.__toasts.at(-1) !== t) window.__toasts.push(t);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

export const toasts = (s) => s.execute(`return window.__toasts ?? [];`);

/** Waits for a toast that starts with `start`; its whole text. */
export function toastStarting(s, start, timeoutMs = 30000) {
  return s.waitFor(
    `return (window.__toasts ?? []).find((t) => t.startsWith(arguments[0])) ?? false;`,
    { args: [start], timeoutMs, intervalMs: 50 },
  );
}

export async function listedTakes(s, count, timeoutMs = 20000) {
  await s.waitFor(
    `return document.querySelector(".rec-list b")?.textContent === arguments[0];`,
    { args: [`录音文件（${count}）`], timeoutMs },
  );
}

/** The first take's details line, split: length in seconds, size text, format, the rest. */
export async function firstTakeDetails(s) {
  const details = await text(s, ".rec-take small");
  const [length, size, format, ...rest] = details.split(" · ");
  return { details, seconds: seconds(length), size, format, rest };
}

export const segmentFiles = (recordings) =>
  existsSync(recordings)
    ? readdirSync(recordings)
        .filter((n) => /^rec-\d+-\d+\.wav$/.test(n))
        .sort()
        .map((n) => join(recordings, n))
    : [];

/** The data size a WAV file's header declares. */
export function declaredBytes(file) {
  const fd = openSync(file, "r");
  try {
    const header = Buffer.alloc(44);
    readSync(fd, header, 0, 44, 0);
    return header.readUInt32LE(40);
  } finally {
    closeSync(fd);
  }
}

export const dataBytes = (file) => statSync(file).size - 44;

/** Waits until the process `pid` has ended. */
export function gone(pid, what) {
  return eventually(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  }, what);
}

/** Kills the driven program with SIGKILL; its driver is left to end with the test file. */
export async function killProgram(app) {
  const pid = programPid(app.driver.child.pid);
  if (pid === null) throw new Error("the program is not running");
  process.kill(pid, "SIGKILL");
  await gone(pid, "the killed program to be gone");
}

/** Asks the program's window to close, as a window manager's close button does. */
export function requestClose(app) {
  const pid = programPid(app.driver.child.pid);
  const ids = execFileSync(
    "xdotool",
    ["search", "--onlyvisible", "--pid", String(pid)],
    {
      encoding: "utf8",
    },
  )
    .split("\n")
    .filter(Boolean);
  for (const id of ids)
    execFileSync(join(buildDir, "src/shell/close_request"), [id]);
  return pid;
}
