import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fail, installFakeFetch, ok, type FakeCall } from "../test/fakeFetch";
import { createRecord } from "./changes";
import { clearLocalDb, localdb } from "./localdb";
import { heldRecords, planPush, wireBytes, wireForm } from "./pushBatches";
import type { SyncOp } from "./records";
import { flush } from "./sync";

type PushBody = { ops: { op_id: string; entity_id: string }[] };

/** The cloud's push: accepts every op, or answers 413 to a body over `limit` characters. */
function pushCloud(limit = Infinity): FakeCall[] {
  return installFakeFetch((call) => {
    if (!call.url.endsWith("/sync/push")) throw new Error("unexpected request " + call.url);
    const body = call.body as PushBody;
    if (JSON.stringify(body).length > limit) return fail(413, 41300, "请求内容过大");
    return ok({ applied: body.ops.map((op) => op.op_id), conflicts: [] });
  });
}

const sentIds = (calls: FakeCall[]) =>
  calls.map((c) => (c.body as PushBody).ops.map((o) => o.entity_id));

const script = (id: string, content: string) => ({
  id,
  title: "台词 " + id,
  content,
  version: 1,
  created_at: 1,
  updated_at: 1,
});

function op(id: string, entity_id: string, size: number): SyncOp {
  return {
    id: Number(id.slice(1)),
    op_id: id,
    entity_type: "script",
    entity_id,
    op_type: "update",
    payload: { content: "x".repeat(size) },
    base_version: 1,
    created_at: 1,
    tries: 0,
  };
}

beforeEach(async () => {
  localStorage.clear();
  await clearLocalDb();
});
afterEach(() => vi.unstubAllGlobals());

describe("pushing the queue", () => {
  it("splits a batch the cloud refuses and holds back only the record it refuses alone", async () => {
    await createRecord("script", script("a", "x".repeat(3000)));
    await createRecord("script", script("b", "y".repeat(30)));
    await createRecord("script", script("c", "z".repeat(30)));
    const calls = pushCloud(1000);

    expect(await flush()).toEqual({ applied: 2, conflicts: 0 });
    expect(sentIds(calls)).toEqual([["a", "b", "c"], ["a"], ["b"], ["c"]]);
    expect(heldRecords().map((r) => r.entity_id)).toEqual(["a"]);
    expect((await localdb.opQueue.toArray()).map((row) => row.entity_id)).toEqual(["a"]);
    // The refused record is not offered again; later changes go on syncing without it.
    await createRecord("script", script("later", "后来的改动"));
    await flush();
    expect(sentIds(calls).slice(4)).toEqual([["later"]]);
  });

  it("answers an empty queue without a request and holds nothing", async () => {
    const calls = pushCloud();
    expect(await flush()).toEqual({ applied: 0, conflicts: 0 });
    expect(calls).toHaveLength(0);
    expect(heldRecords()).toEqual([]);
  });
});

describe("planning the batches", () => {
  it.each([
    ["one byte over 1 MiB", 1024 * 1024 - 13, true],
    ["exactly 1 MiB", 1024 * 1024 - 14, false],
  ])("holds back a record whose payload is %s, with its later operations", (_n, chars, held) => {
    // {"content":"…"} is 14 bytes around the text; the cloud keeps payloads up to 1 MiB.
    const big = { ...op("p-big" + chars, "big", 0), payload: { content: "x".repeat(chars) } };
    const rows = [op("p-1", "a", 10), big, op("p-2", "big", 10), op("p-3", "b", 10)];
    const plan = planPush(rows);
    const sent = plan.batches.flat().map((row) => row.op_id);
    expect(sent).toEqual(held ? ["p-1", "p-3"] : ["p-1", big.op_id, "p-2", "p-3"]);
    expect(plan.held.map((r) => r.entity_id)).toEqual(held ? ["big"] : []);
  });

  it("names a held record by its title and its payload's size", () => {
    const long = {
      ...op("p-long", "long", 0),
      payload: { title: "长台词", content: "字".repeat(400_000) },
    };
    expect(planPush([long]).held).toEqual([
      { entity_type: "script", entity_id: "long", label: "长台词", bytes: 1_200_000 + 34 },
    ]);
  });

  it("keeps the queue's order and cuts batches at 8 MiB", () => {
    const mb = 1024 * 1024;
    const rows = [
      op("o1", "a", 3 * mb),
      op("o2", "b", 3 * mb),
      op("o3", "c", 3 * mb),
      op("o4", "d", 10),
    ];
    const plan = planPush(rows, new Set(), Infinity);
    expect(plan.batches.map((batch) => batch.map((row) => row.op_id))).toEqual([
      ["o1", "o2"],
      ["o3", "o4"],
    ]);
    expect(plan.held).toEqual([]);
  });

  it("sends an operation over the batch size alone", () => {
    const rows = [op("o11", "a", 9 * 1024 * 1024), op("o12", "b", 20)];
    const plan = planPush(rows, new Set(), Infinity);
    expect(plan.batches.map((batch) => batch.map((row) => row.op_id))).toEqual([["o11"], ["o12"]]);
  });

  it("holds back a record with an operation over the limit, with its later operations", () => {
    const rows = [op("o21", "big", 2000), op("o22", "c", 5), op("o23", "big", 5)];
    const plan = planPush(rows, new Set(), 1000);
    expect(plan.batches.map((batch) => batch.map((row) => row.op_id))).toEqual([["o22"]]);
    expect(plan.held.map((r) => [r.entity_id, r.label])).toEqual([["big", "big"]]);
  });
});

describe("measuring an operation", () => {
  it.each([
    ["ASCII", "abc"],
    ["Chinese", "婚礼开场白"],
    ["quotes, escapes and line breaks", 'a"b\\c\nd\te\u0001'],
    ["a character outside the basic plane", "🎵x"],
  ])("counts %s as the UTF-8 bytes of its JSON", (_name, text) => {
    const row = {
      ...op("m-" + text, "x", 0),
      payload: { content: text, n: 12, tags: ["a", null] },
    };
    const wire = JSON.stringify(wireForm(row));
    expect(wireBytes(row)).toBe(new TextEncoder().encode(wire).length);
  });
});
