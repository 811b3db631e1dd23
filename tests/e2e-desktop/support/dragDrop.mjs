// A real drag from another program onto the window, made with xdotool under Xvfb. Each step
// waits for the drag source to report that the one before has taken effect.
import { execFileSync, spawn } from "node:child_process";
import { join } from "node:path";
import { buildDir } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync("xdotool", args);

/** The lines the drag source prints, and a wait for the next one of a kind. */
function sourceSteps(source) {
  const seen = [];
  let buffered = "";
  source.stdout.on("data", (d) => {
    buffered += String(d);
    const lines = buffered.split("\n");
    buffered = lines.pop();
    seen.push(...lines);
  });
  let ended = null;
  source.on("exit", (code) => (ended = code));
  /** Waits for `step`, calling `meanwhile` between looks (a nudge of the pointer). */
  return async function reached(
    step,
    meanwhile = () => {},
    timeoutMs = 20_000,
  ) {
    const deadline = Date.now() + timeoutMs;
    while (!seen.includes(step)) {
      if (ended !== null)
        throw new Error(`drag_source ended (${ended}) before "${step}"`);
      if (Date.now() > deadline)
        throw new Error(`the drag never reached "${step}"`);
      meanwhile();
      await sleep(20);
    }
  };
}

/**
 * Drags `file` from a small drag source of ours at the screen's top left onto the window of
 * `session`. Resolves with the time (Date.now()) at which the button was let go, once the drag
 * is over.
 */
export async function dropOnWindow(session, file) {
  await session.execute(`
    window.__dragOvers = 0;
    window.__countDragOver = () => window.__dragOvers++;
    window.addEventListener("dragover", window.__countDragOver, true);`);
  const source = spawn(join(buildDir, "src/shell/drag_source"), [file], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    const reached = sourceSteps(source);
    await reached("ready");
    // Pressed on the source and moved past the drag threshold, the drag starts.
    xdotool("mousemove", "100", "50");
    xdotool("mousedown", "1");
    let x = 100;
    await reached("begin", () => xdotool("mousemove", String((x += 2)), "50"));
    // Over the window, which takes the drop and asks for the file list (the program reads it
    // there, ahead of the drop); the page must have seen the drag over it, or the web view
    // lets the drop go by.
    let wiggle = 0;
    const hover = () =>
      xdotool("mousemove", String(960 + (wiggle++ % 2)), "530");
    await reached("accepted", hover);
    await reached("sent", hover);
    const deadline = Date.now() + 20_000;
    while (!(await session.execute("return window.__dragOvers > 0;"))) {
      if (Date.now() > deadline)
        throw new Error("the page never saw the drag over it");
      hover();
    }
    const released = Date.now();
    xdotool("mouseup", "1");
    await reached("end");
    return released;
  } finally {
    source.kill();
    await session.execute(
      `window.removeEventListener("dragover", window.__countDragOver, true);`,
    );
  }
}
