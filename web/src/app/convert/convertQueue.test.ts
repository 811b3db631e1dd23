import { describe, expect, it } from "vitest";
import { claimBatch, runWorkers, type ConvertItem, type ConvertStatus } from "./convertQueue";
import { deferred } from "../../test/deferred";

function item(key: string, status: ConvertStatus = "pending"): ConvertItem {
  return { key, file: new File(["x"], key + ".mp3"), status, note: "" };
}

describe("claiming batches", () => {
  it("a second batch takes only items that no earlier batch holds", () => {
    const claimed = new Set<string>();
    const queue = [item("q1"), item("q2"), item("q3", "fail"), item("q4", "done")];
    expect(claimBatch(queue, claimed).map((i) => i.key)).toEqual(["q1", "q2"]);
    // q1 and q2 are still pending (not yet taken by a worker) when the user starts again.
    const later = [...queue, item("q5")];
    expect(claimBatch(later, claimed).map((i) => i.key)).toEqual(["q5"]);
    expect(claimBatch(later, claimed)).toEqual([]);
  });

  it("two batches running side by side convert every item exactly once", async () => {
    const claimed = new Set<string>();
    const queue = [item("q1"), item("q2"), item("q3"), item("q4")];
    const seen: string[] = [];
    const gate = deferred();
    const work = async (i: ConvertItem) => {
      seen.push(i.key);
      await gate.promise;
    };
    const first = runWorkers(claimBatch(queue, claimed), 3, work);
    const second = runWorkers(claimBatch([...queue, item("q5")], claimed), 3, work);
    gate.resolve();
    await Promise.all([first, second]);
    expect(seen.sort()).toEqual(["q1", "q2", "q3", "q4", "q5"]);
  });
});

describe("workers", () => {
  it("keep at most three items in flight, take them in queue order, and finish all", async () => {
    const keys = ["a", "b", "c", "d", "e", "f", "g"];
    const gates = new Map(keys.map((k) => [k, deferred()]));
    const started: string[] = [];
    let inFlight = 0;
    let most = 0;
    const run = runWorkers(keys, 3, async (key) => {
      started.push(key);
      most = Math.max(most, ++inFlight);
      await gates.get(key)!.promise;
      inFlight--;
    });
    await Promise.resolve();
    expect(started).toEqual(["a", "b", "c"]);
    gates.get("b")!.resolve();
    await new Promise((r) => setTimeout(r, 0));
    expect(started).toEqual(["a", "b", "c", "d"]);
    for (const gate of gates.values()) gate.resolve();
    await run;
    expect(started).toEqual(keys);
    expect(most).toBe(3);
  });

  it("starts no worker for an empty batch", async () => {
    let calls = 0;
    await runWorkers([], 3, async () => void calls++);
    expect(calls).toBe(0);
  });
});
