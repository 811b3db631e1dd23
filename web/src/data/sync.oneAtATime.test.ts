// Pushes, pulls and snapshots reach the cloud one at a time: each starts only once the one
// before it has stored what it brought back.
import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../test/deferred";
import { installFakeFetch, ok, type FakeCall, type FakeReply } from "../test/fakeFetch";
import { createRecord } from "./changes";
import { clearLocalDb, localdb } from "./localdb";
import { getCursor, setCursor } from "./queue";
import { flush, loadSnapshot, pull } from "./sync";

type Exchange = "push" | "pull" | "snapshot";

const replies: Record<Exchange, (call: FakeCall) => FakeReply> = {
  push: (call) =>
    ok({
      applied: (call.body as { ops: { op_id: string }[] }).ops.map((o) => o.op_id),
      conflicts: [],
    }),
  pull: () =>
    ok({
      ops: [
        {
          entity_type: "client",
          entity_id: "c1",
          op_type: "create",
          payload: { name: "王先生" },
          version: 1,
        },
      ],
      next_cursor: 10,
      has_more: false,
    }),
  snapshot: () => ok({ data: { client: [{ id: "c1", name: "王先生", version: 1 }] }, seq: 321 }),
};

/** What the device held when a request reached the cloud. */
interface Arrival {
  exchange: Exchange;
  cursor: number;
  queued: number;
}

/** A cloud that holds the answer to `held` until released; every other answer goes at once. */
function cloudHolding(held: Exchange) {
  const gate = deferred();
  const arrivals: Arrival[] = [];
  const calls = installFakeFetch(async (call) => {
    const exchange = new URL(call.url).pathname.replace("/v1/sync/", "") as Exchange;
    arrivals.push({
      exchange,
      cursor: await getCursor(),
      queued: await localdb.opQueue.count(),
    });
    if (exchange === held) await gate.promise;
    return replies[exchange](call);
  });
  return { calls, arrivals, release: () => gate.resolve() };
}

/** Gives every piece of work that is ready its turns: a request that did not wait goes now. */
async function letReadyWorkRun() {
  for (let turn = 0; turn < 100; turn++) await new Promise((resolve) => setImmediate(resolve));
}

beforeEach(async () => {
  localStorage.clear();
  await clearLocalDb();
  await setCursor(5);
});
afterEach(() => vi.unstubAllGlobals());

describe("push, pull and snapshot", () => {
  it.each([
    {
      name: "a push waits for the pulled page to be stored",
      held: "pull",
      first: pull,
      then: flush,
      queue: true,
      seen: { exchange: "push", cursor: 10, queued: 1 },
    },
    {
      name: "a pull waits for the pushed changes to be settled",
      held: "push",
      first: flush,
      then: pull,
      queue: true,
      seen: { exchange: "pull", cursor: 5, queued: 0 },
    },
    {
      name: "a pull waits for the snapshot to be stored",
      held: "snapshot",
      first: loadSnapshot,
      then: pull,
      queue: false,
      seen: { exchange: "pull", cursor: 321, queued: 0 },
    },
    {
      name: "a snapshot waits for the pulled page to be stored",
      held: "pull",
      first: pull,
      then: loadSnapshot,
      queue: false,
      seen: { exchange: "snapshot", cursor: 10, queued: 0 },
    },
  ] as const)("$name", async ({ held, first, then, queue, seen }) => {
    if (queue) await createRecord("script", { id: "s1", title: "开场白", version: 1 });
    const cloud = cloudHolding(held);
    const firstDone = first();
    let thenDone: Promise<unknown> | undefined;
    try {
      await vi.waitFor(() => expect(cloud.calls).toHaveLength(1));
      thenDone = then();
      await letReadyWorkRun();
      expect(cloud.calls).toHaveLength(1);
    } finally {
      // Nothing is left waiting for the next test, whatever failed.
      cloud.release();
      await Promise.allSettled([firstDone, thenDone]);
    }
    await Promise.all([firstDone, thenDone]);
    expect(cloud.arrivals.map((a) => a.exchange)).toEqual([held, seen.exchange]);
    expect(cloud.arrivals[1]).toEqual(seen);
  });
});
