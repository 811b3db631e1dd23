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

export function visibleWindows(name) {
  try {
    return xdotool("search", "--onlyvisible", "--name", name)
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

/**
 * Runs `open`, waits for the dialog window it makes appear and answers it: a text to type then
 * Return, or Escape. Resolves with what `open` resolves.
 */
export async function answerDialog(open, answer) {
  const before = new Set(visibleWindows("."));
  const result = open();
  const dialog = await eventually(
    () => visibleWindows("^lumaro$").find((id) => !before.has(id)),
    "the dialog window",
  );
  xdotool("windowfocus", "--sync", dialog);
  if (answer.type !== undefined) {
    xdotool("key", "--clearmodifiers", "ctrl+a");
    xdotool("type", "--delay", "10", answer.type);
    xdotool("key", "Return");
  } else {
    xdotool("key", "Escape");
  }
  return result;
}
