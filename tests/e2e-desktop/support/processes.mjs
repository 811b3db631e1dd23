// The processes of a program under test, as /proc shows them.
import {
  closeSync,
  openSync,
  readFileSync,
  readSync,
  readdirSync,
  readlinkSync,
  realpathSync,
} from "node:fs";
import { lumaroBinary } from "./webdriver.mjs";

/** The ids of the processes whose parent is `parent`. */
export function childPids(parent) {
  const children = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === parent) children.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return children;
}

/** The program the driver started: its child running our binary, or null. */
export function programPid(driverPid, binaryPath = lumaroBinary) {
  const binary = realpathSync(binaryPath);
  for (const pid of childPids(driverPid)) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === binary) return pid;
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

/** What a process's open descriptors point at. */
export function openFiles(pid) {
  const targets = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      targets.push(readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      // closed meanwhile
    }
  }
  return targets;
}

/** The files a process has mapped. */
export function mappedFiles(pid) {
  return readFileSync(`/proc/${pid}/maps`, "latin1")
    .split("\n")
    .map((line) => line.split(/\s+/).slice(5).join(" "))
    .filter(Boolean);
}

// x86-64 and arm64 Linux as we run them.
const PAGE = 4096;

/**
 * The runs of resident pages in [start, end) as [from, to) addresses, from the process's
 * pagemap (bit 63 of each page's entry: present).
 */
function residentRuns(pagemapFd, start, end) {
  const runs = [];
  const entries = Buffer.alloc(8 * 65536);
  let runStart = -1;
  for (let page = start / PAGE; page < end / PAGE;) {
    const count = Math.min(65536, end / PAGE - page);
    const got = readSync(pagemapFd, entries, 0, count * 8, page * 8) / 8;
    if (got === 0) break;
    for (let i = 0; i < got; i++, page++) {
      const present = (entries[i * 8 + 7] & 0x80) !== 0;
      if (present && runStart < 0) runStart = page * PAGE;
      if (!present && runStart >= 0) {
        runs.push([runStart, page * PAGE]);
        runStart = -1;
      }
    }
  }
  if (runStart >= 0) runs.push([runStart, end]);
  return runs;
}

const KEY_MARKER = Buffer.from('const KEY = "', "latin1");

/** The key a page script in `text` is built with, or null. */
function keyIn(text) {
  for (
    let i = text.indexOf(KEY_MARKER);
    i >= 0;
    i = text.indexOf(KEY_MARKER, i + 1)
  ) {
    const at = i + KEY_MARKER.length;
    const key = text.subarray(at, at + 65).toString("latin1");
    if (/^[0-9a-f]{64}"$/.test(key)) return key.slice(0, 64);
  }
  return null;
}

/**
 * This run's command key, read out of the program's memory as an attacker who got hold of it
 * would have it: the page script the program keeps for new pages holds it. Null when absent.
 * Only resident pages are read: reading an untouched page through /proc makes the kernel
 * allocate it, and the engine reserves tens of gigabytes it never touches.
 */
export function runKeyOf(pid) {
  const regions = readFileSync(`/proc/${pid}/maps`, "latin1")
    .split("\n")
    // Private memory only: the region lent to the web process is shared.
    .filter((line) => /^[0-9a-f]+-[0-9a-f]+ rw-p/.test(line))
    .map((line) =>
      line
        .split(/[- ]/)
        .slice(0, 2)
        .map((h) => parseInt(h, 16)),
    );
  const mem = openSync(`/proc/${pid}/mem`, "r");
  const pagemap = openSync(`/proc/${pid}/pagemap`, "r");
  try {
    const chunk = Buffer.alloc(8 << 20);
    for (const [regionStart, regionEnd] of regions) {
      let runs;
      try {
        runs = residentRuns(pagemap, regionStart, regionEnd);
      } catch {
        continue; // unmapped meanwhile
      }
      for (const [start, end] of runs) {
        // Overlapping reads, so a key across two chunks is still seen.
        for (let at = start; at < end; at += chunk.length - 128) {
          let got = 0;
          try {
            got = readSync(mem, chunk, 0, Math.min(chunk.length, end - at), at);
          } catch {
            break; // not readable
          }
          const key = keyIn(chunk.subarray(0, got));
          if (key) return key;
        }
      }
    }
  } finally {
    closeSync(pagemap);
    closeSync(mem);
  }
  return null;
}
