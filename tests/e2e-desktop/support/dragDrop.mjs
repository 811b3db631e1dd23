// A real drag from another program onto the window, made with xdotool under Xvfb.
import { execFileSync, spawn } from "node:child_process";
import { join } from "node:path";
import { buildDir } from "./webdriver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/**
 * Drags `file` from a small drag source of ours at the screen's top left onto the window.
 * Resolves with the time (Date.now()) at which the button was let go.
 */
export async function dropOnWindow(file) {
  const source = spawn(join(buildDir, "src/shell/drag_source"), [file], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  try {
    await new Promise((resolve, reject) => {
      source.stdout.on("data", (d) => String(d).includes("ready") && resolve());
      source.on("exit", (code) =>
        reject(new Error(`drag_source ended (${code})`)),
      );
    });
    await sleep(300);
    const xdotool = (...args) => execFileSync("xdotool", args);
    xdotool("mousemove", "100", "50");
    await sleep(200);
    xdotool("mousedown", "1");
    await sleep(200);
    // Small steps, so that the drag starts at the source and the window sees it arrive.
    for (let i = 1; i <= 20; i++) {
      xdotool("mousemove", String(100 + i * 43), String(50 + i * 24));
      await sleep(50);
    }
    await sleep(500);
    const released = Date.now();
    xdotool("mouseup", "1");
    await sleep(800);
    return released;
  } finally {
    source.kill();
  }
}
