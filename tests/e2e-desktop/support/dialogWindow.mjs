// Answers the GTK dialog that a step of the program opens, by keystrokes under Xvfb.
import { execFileSync } from "node:child_process";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function eventually(check, what, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

export function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

/** Visible windows of the program's window class (its window and its dialogs). */
export function visibleWindows(windowClass = "^lumaro$") {
  try {
    return xdotool("search", "--onlyvisible", "--class", windowClass)
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/**
 * Runs `open`, waits for the dialog window it makes appear and answers it (see
 * `answerNextDialog`). Resolves with what `open` resolves.
 */
export async function answerDialog(open, answer) {
  const seen = new Set(visibleWindows());
  const result = open();
  await answerNextDialog(answer, seen);
  return result;
}

/**
 * Waits for a window of the program that is not in `seen` and answers it: a text to type then
 * Return, the keys given, or Escape. Every window it has dealt with joins `seen`. With
 * `viaLocation` a "/" opens the location entry before the text goes in (a folder chooser opens
 * it on the first key and can drop the next one), and Return is pressed again while the dialog
 * stays (the first one may only enter the typed folder).
 */
export async function answerNextDialog(answer, seen) {
  const dialog = await eventually(
    () => visibleWindows().find((id) => !seen.has(id)),
    "the dialog window",
  );
  seen.add(dialog);
  await sleep(200);
  xdotool("windowfocus", "--sync", dialog);
  if (answer.type !== undefined) {
    if (answer.viaLocation) {
      xdotool("key", "slash");
      await sleep(500);
    }
    xdotool("key", "--clearmodifiers", "ctrl+a");
    xdotool("type", "--delay", "10", answer.type);
    // The name box's completion pop-up is no dialog of its own, and Delete drops what it may
    // have completed inline from an existing file.
    await sleep(300);
    for (const id of visibleWindows()) seen.add(id);
    xdotool("key", "Delete", "Return");
    for (let tries = 0; answer.viaLocation && tries < 3; tries++) {
      await sleep(700);
      if (!visibleWindows().includes(dialog)) break;
      xdotool("key", "Return");
    }
  } else if (answer.keys !== undefined) {
    xdotool("key", "--clearmodifiers", ...answer.keys);
  } else {
    xdotool("key", "Escape");
  }
}
