// Processor time of one process split by thread name, sampled while a job runs: a thread that
// ends before the job does (a worker's) keeps the time it had at its last sample.
import { readFileSync, readdirSync } from "node:fs";

function taskTimes(pid) {
  const times = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "latin1");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      times.set(tid, {
        name,
        ms: (Number(fields[11]) + Number(fields[12])) * 10,
      });
    } catch {
      // ended meanwhile
    }
  }
  return times;
}

/** Samples `pid`'s threads until the returned stop(), which gives { name → ms } over the job. */
export function watchThreads(pid, everyMs = 50) {
  const start = taskTimes(pid);
  const last = new Map(start);
  const sample = () => {
    for (const [tid, t] of taskTimes(pid)) last.set(tid, t);
  };
  const timer = setInterval(sample, everyMs);
  return () => {
    clearInterval(timer);
    sample();
    const byName = {};
    for (const [tid, t] of last) {
      const spent = t.ms - (start.get(tid)?.ms ?? 0);
      if (spent > 0) byName[t.name] = (byName[t.name] ?? 0) + spent;
    }
    return byName;
  };
}
