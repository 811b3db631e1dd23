// Start of the real program to a recovered take listed in the recording view, for a 5-hour
// take that a kill left without its row (ten segment files, headers declaring nothing), beside
// the same start with an empty recordings folder, in one run. Prints medians and the ratio;
// passes or fails nothing. Run under a display, with port 8787 free:
//   xvfb-run -a dbus-run-session -- node bench/recovery/recovered-take.mjs
import {
  closeSync,
  cpSync,
  mkdirSync,
  openSync,
  rmSync,
  truncateSync,
  writeSync,
} from "node:fs";
import { join } from "node:path";
import { startCloud } from "../../tests/e2e-desktop/support/cloud.mjs";
import { signIn } from "../../tests/e2e-desktop/support/signIn.mjs";
import {
  listedTakes,
  openRecordingView,
  syntheticInput,
} from "../../tests/e2e-desktop/support/takes.mjs";
import {
  appDataDir,
  freshDirs,
  launch,
} from "../../tests/e2e-desktop/support/webdriver.mjs";
import { loadAverage } from "../loadAverage.mjs";

const RUNS = Number(process.env.RECOVERY_BENCH_RUNS ?? 3);
const RATE = 48000;
const FRAME = 6; // stereo, 24-bit
const SEGMENT_SEC = 1800;
const TAKE_SEC = 5 * 3600 + 60;

const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];

function header(dataBytes) {
  const h = Buffer.alloc(44);
  h.write("RIFF", 0);
  h.writeUInt32LE(36 + dataBytes, 4);
  h.write("WAVEfmt ", 8);
  h.writeUInt32LE(16, 16);
  h.writeUInt16LE(1, 20);
  h.writeUInt16LE(2, 22);
  h.writeUInt32LE(RATE, 24);
  h.writeUInt32LE(RATE * FRAME, 28);
  h.writeUInt16LE(FRAME, 32);
  h.writeUInt16LE(24, 34);
  h.write("data", 36);
  h.writeUInt32LE(dataBytes, 40);
  return h;
}

// The files a kill at 5 h 1 min leaves: finished segments, then one still declaring nothing.
// The samples are holes in sparse files: the start reads only headers and sizes.
function killedTake(recordings) {
  mkdirSync(recordings, { recursive: true });
  const start = Date.now() - TAKE_SEC * 1000;
  for (let index = 0, left = TAKE_SEC; left > 0; index++, left -= SEGMENT_SEC) {
    const sec = Math.min(left, SEGMENT_SEC);
    const bytes = sec * RATE * FRAME;
    const file = join(
      recordings,
      `rec-${start + index * SEGMENT_SEC * 1000}-${index}.wav`,
    );
    const fd = openSync(file, "w");
    writeSync(fd, header(left > SEGMENT_SEC ? bytes : 0));
    closeSync(fd);
    truncateSync(file, 44 + bytes);
  }
}

async function startToListed(template, withTake) {
  const dirs = freshDirs("lumaro-recovery-bench");
  cpSync(template.root, dirs.root, { recursive: true });
  if (withTake) killedTake(join(appDataDir(dirs), "recordings"));
  const start = performance.now();
  const app = await launch({ dirs, env: syntheticInput });
  try {
    const s = app.session;
    await s.waitFor(`return document.getElementById("workbench") !== null;`, {
      timeoutMs: 60000,
      intervalMs: 20,
    });
    await openRecordingView(s);
    // Five hours of 24-bit stereo pass what one WAV header holds: two takes, as at stop.
    await listedTakes(s, withTake ? 2 : 0, 60000);
    return performance.now() - start;
  } finally {
    await app.close();
    rmSync(dirs.root, { recursive: true, force: true });
  }
}

const cloud = await startCloud();
const template = freshDirs("lumaro-recovery-template");
try {
  const app = await launch({ dirs: template, env: syntheticInput });
  try {
    await signIn(app.session, cloud, "13800005699");
  } finally {
    await app.close();
  }
  const empty = [];
  const recovered = [];
  for (let i = 0; i < RUNS; i++) {
    empty.push(await startToListed(template, false));
    recovered.push(await startToListed(template, true));
  }
  const e = median(empty);
  const r = median(recovered);
  console.log(`load average ${loadAverage()}`);
  console.log(
    `start to the takes listed, empty recordings folder: ${e.toFixed(0)} ms (median of ${RUNS})`,
  );
  console.log(
    `start to a killed 5-hour take listed (as 2 takes):  ${r.toFixed(0)} ms (median of ${RUNS})`,
  );
  console.log(`recovered / empty: ${(r / e).toFixed(2)}`);
} finally {
  rmSync(template.root, { recursive: true, force: true });
  await cloud.stop();
}
