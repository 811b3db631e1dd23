import "fake-indexeddb/auto";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { localdb } from "../../data/localdb";
import { eventually } from "../../test/eventually";
import { installFakeFetch, ok, type FakeCall } from "../../test/fakeFetch";
import { initialAppData } from "./appState";
import { useAppStore } from "./appStore";
import { resetDatabase } from "./testSupport/records";

type Pushed = { ops: { op_id: string; entity_id: string }[] };

let pushes: FakeCall[];

beforeEach(async () => {
  await resetDatabase();
  localStorage.setItem("pl_access_token", "at");
  useAppStore.setState({ ...initialAppData(), logged: true, booted: true });
  pushes = installFakeFetch((call) =>
    ok({ applied: (call.body as Pushed).ops.map((op) => op.op_id), conflicts: [] }),
  );
});

afterEach(() => vi.unstubAllGlobals());

it("a script over the cloud's 1 MiB stays on this device, named once, and the rest syncs", async () => {
  const store = useAppStore.getState();
  const longId = await store.createScript({ title: "长稿", content: "字".repeat(400_000) });
  await eventually(() =>
    expect(useAppStore.getState().toast).toEqual({
      text: "「长稿」（1.1 MB）过大，云端无法保存，只留在本机；其余改动照常同步",
      kind: "warn",
    }),
  );
  const shortId = await store.createScript({ title: "短稿", content: "各位来宾" });
  await eventually(async () => expect(await localdb.opQueue.count()).toBe(1));
  const sent = pushes.flatMap((call) => (call.body as Pushed).ops.map((op) => op.entity_id));
  expect(sent).toEqual([shortId]);
  // Kept whole on this device, with its operation still queued, and no conflict copy.
  expect((await localdb.scripts.get(longId))?.content).toHaveLength(400_000);
  expect(await localdb.scripts.count()).toBe(2);
});

it("a script save whose background push meets another device's edit shows the copy and says so", async () => {
  const store = useAppStore.getState();
  const id = await store.createScript({ title: "开场", content: "各位来宾" });
  await eventually(async () => expect(await localdb.opQueue.count()).toBe(0));
  installFakeFetch((call) => {
    const [op] = (call.body as Pushed).ops;
    const server = { id, title: "别处改过", content: "云端稿", version: 2 };
    return ok({
      applied: [],
      conflicts: [
        { op_id: op.op_id, entity_type: "script", entity_id: id, server, reason: "stale" },
      ],
    });
  });
  await store.updateScript(id, { content: "本机稿" });
  await eventually(() =>
    expect(useAppStore.getState().toast).toEqual({
      text: "有 1 条改动在其他设备被修改过，未能同步",
      kind: "warn",
    }),
  );
  const scripts = useAppStore.getState().scripts;
  expect(scripts.map((s) => [s.title, s.content]).sort()).toEqual([
    ["别处改过", "云端稿"],
    ["开场（冲突副本 · 待处理）", "本机稿"],
  ]);
  expect(useAppStore.getState().conflictCount).toBe(1);
});
