// What reached the screen of the benchmark's Xvfb: every rectangle drawn, with its wall-clock
// time, from the damage_watch program; and, per step, when its last pixel arrived and how much
// was drawn.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { join } from "node:path";
import { buildDir } from "../../tests/e2e-desktop/support/webdriver.mjs";

const watcher = join(buildDir, "bench/damage/damage_watch");
// Drawing that stops for this long ends a step's frames.
const QUIET_MS = 100;
// Drawing this long after a step's frame counts as a redraw nobody asked for, unless it is no
// larger than a blinking text caret.
const LATE_MS = 500;
const CARET_PX = 100;

/**
 * Starts recording; `stop()` ends it and returns the rectangles `{ at, x, y, width, height,
 * area }` in time order.
 */
export async function watchDamage() {
  const child = spawn(watcher, [], { stdio: ["pipe", "pipe", "inherit"] });
  const rects = [];
  const lines = createInterface({ input: child.stdout });
  await new Promise((ready, fail) => {
    child.once("error", fail);
    child.once("exit", (code) =>
      fail(new Error(`damage_watch ended (${code})`)),
    );
    lines.once("line", ready);
  });
  lines.on("line", (line) => {
    const [at, x, y, width, height] = line.split(" ").map(Number);
    rects.push({ at, x, y, width, height, area: width * height });
  });
  return {
    async stop() {
      const ended = new Promise((done) => child.once("exit", done));
      child.stdin.end();
      await ended;
      return rects;
    },
  };
}

/**
 * Per step of `figures` (`starts` and `settled`, the end of the pause after it, on the wall
 * clock; `times` to the page's frame): the time from the start to the last rectangle before a
 * quiet gap (null when nothing was drawn), the pixels drawn until then with the box around
 * them, and whether more than a caret was drawn from LATE_MS after the page's frame until the
 * pause ended.
 */
export function stepDamage(rects, { starts, times, settled }) {
  return starts.map((start, i) => {
    const drawn = rects.filter((r) => r.at >= start && r.at < settled[i]);
    let last = null;
    let area = 0;
    let box = null;
    for (const r of drawn) {
      if (last !== null && r.at - last > QUIET_MS) break;
      last = r.at;
      area += r.area;
      box = around(box, r);
    }
    const lateFrom = start + times[i] + LATE_MS;
    return {
      lastPixel: last === null ? null : last - start,
      area,
      box,
      late:
        drawn
          .filter((r) => r.at >= lateFrom)
          .reduce((sum, r) => sum + r.area, 0) > CARET_PX,
    };
  });
}

// The smallest box holding `box` (or nothing) and the rectangle `r`.
function around(box, r) {
  if (!box) return { x: r.x, y: r.y, width: r.width, height: r.height };
  const x = Math.min(box.x, r.x);
  const y = Math.min(box.y, r.y);
  return {
    x,
    y,
    width: Math.max(box.x + box.width, r.x + r.width) - x,
    height: Math.max(box.y + box.height, r.y + r.height) - y,
  };
}
