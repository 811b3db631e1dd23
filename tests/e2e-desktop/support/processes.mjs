// The processes of a program under test, as /proc shows them.
import { readFileSync, readdirSync, readlinkSync, realpathSync } from "node:fs";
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
