// Resident memory of the program's web and network processes, sampled while something runs.
import {
  closeSync,
  openSync,
  readFileSync,
  writeSync,
  ftruncateSync,
} from "node:fs";
import { childPids, programPid } from "./processes.mjs";

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));

function residentMiB(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "latin1");
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
  } catch {
    return 0;
  }
}

/** The web and network processes WebKit started for the program the driver runs. */
export function engineProcesses(app) {
  const program = programPid(app.driver.child.pid);
  const named = (prefix) =>
    childPids(program).find((pid) =>
      readFileSync(`/proc/${pid}/comm`, "latin1").startsWith(prefix),
    );
  return { web: named("WebKitWebProces"), network: named("WebKitNetworkPr") };
}

/**
 * Samples both processes every 50 ms while `work` runs; resolves with work's result and the
 * peak of each above its level when sampling began, in MiB.
 */
export async function peakAbove(processes, work) {
  const base = {
    web: residentMiB(processes.web),
    network: residentMiB(processes.network),
  };
  const peak = { ...base };
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak.web = Math.max(peak.web, residentMiB(processes.web));
      peak.network = Math.max(peak.network, residentMiB(processes.network));
      await sleep(50);
    }
  })();
  try {
    const result = await work();
    return {
      result,
      web: peak.web - base.web,
      network: peak.network - base.network,
    };
  } finally {
    sampling = false;
    await sampler;
  }
}

/**
 * A stereo 16-bit 44.1 kHz WAV of `seconds` whose samples are a hole in the file (silence
 * that takes no disk), so a file of gigabytes is made at once.
 */
export function sparseWav(path, seconds) {
  const dataBytes = Math.round(seconds * 44100) * 4;
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "ascii");
  header.writeUInt32LE(Math.min(36 + dataBytes, 0xffffffff), 4);
  header.write("WAVEfmt ", 8, "ascii");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(44100, 24);
  header.writeUInt32LE(44100 * 4, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "ascii");
  header.writeUInt32LE(dataBytes, 40);
  const fd = openSync(path, "w");
  try {
    writeSync(fd, header);
    ftruncateSync(fd, 44 + dataBytes);
  } finally {
    closeSync(fd);
  }
  return 44 + dataBytes;
}
