import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLocalDb, localdb } from "../../data/localdb";
import * as downloads from "../../lib/browserDownload";
import { fail, installFakeFetch, ok, type FakeReply } from "../../test/fakeFetch";
import { DialogStore } from "../dialogs/dialogStore";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { playlist } from "../store/testSupport/records";
import { deleteAccount } from "./accountActions";
import { downloadAllData, resetCloudSpace } from "./cloudActions";

const pristine = useAppStore.getState();
const toast = () => useAppStore.getState().toast;

type Routes = Record<string, (body: unknown) => FakeReply>;

function cloud(routes: Routes) {
  return installFakeFetch((call) => {
    const path = new URL(call.url).pathname.replace(/^\/v1/, "");
    const route = routes[call.method + " " + path];
    if (!route) throw new Error("unexpected " + call.method + " " + path);
    return route(call.body);
  });
}

const acceptAll = (body: unknown) =>
  ok({ applied: (body as { ops: { op_id: string }[] }).ops.map((o) => o.op_id), conflicts: [] });
const emptyPull = () => ok({ ops: [], next_cursor: 5, has_more: false });

beforeEach(async () => {
  await clearLocalDb();
  useAppStore.setState({ ...pristine, ...initialAppData(), logged: true, booted: true });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("downloading all data", () => {
  const saved = () => vi.spyOn(downloads, "startBrowserDownload").mockImplementation(() => {});
  const snapshot = (): FakeReply => ({ status: 200, body: '{"kind":"snapshot"}' });

  it.each([
    [
      { counts: { playlist: 2, song: 30, event: 0 }, size: 1572864 },
      "已下载：歌单 2 · 音乐 30（1.5 MB）",
      "ok",
    ],
    [
      { counts: { playlist: 0 }, size: 100 },
      "云端暂无数据，请先在每台设备上点「同步到云空间」",
      "warn",
    ],
    [{ size: 2048 }, "数据已下载（2 KB）", "ok"],
  ])("saves the snapshot after %j and tells %s", async (created, text, kind) => {
    const save = saved();
    cloud({
      "POST /sync/archive": () => ok(created),
      "GET /sync/archive/download": snapshot,
      "GET /sync/pull": emptyPull,
    });
    const phases: string[] = [];
    await downloadAllData(
      (phase) => phases.push(phase),
      () => {},
    );
    expect(phases).toEqual(["sync", "archive", "download"]);
    expect(save).toHaveBeenCalledOnce();
    expect(save.mock.calls[0][1]).toMatch(/^Lumaro-数据快照-\d{8}\.json$/);
    expect(toast()).toEqual({ text, kind });
  });

  it("warns when changes stayed on this device after two tries", async () => {
    saved();
    await localdb.opQueue.add({ op_id: "o1", entity_type: "playlist", entity_id: "p" } as never);
    let pushes = 0;
    cloud({
      "POST /sync/push": () => (pushes++, fail(502, 50200)),
      "POST /sync/archive": () => ok({ counts: { playlist: 1 }, size: 10 }),
      "GET /sync/archive/download": snapshot,
    });
    await downloadAllData(
      () => {},
      () => {},
    );
    expect(pushes).toBe(2);
    expect(toast()).toEqual({
      text: "仍有 1 条改动未上传，本次下载的数据可能不完整（已下载：歌单 1）",
      kind: "warn",
    });
  });

  it("stops with the service's message when packing fails", async () => {
    const save = saved();
    cloud({
      "POST /sync/archive": () => fail(500, 50000, "空间不足"),
      "GET /sync/pull": emptyPull,
    });
    await downloadAllData(
      () => {},
      () => {},
    );
    expect(save).not.toHaveBeenCalled();
    expect(toast()).toEqual({ text: "打包失败：空间不足", kind: "err" });
  });
});

describe("emptying the cloud space", () => {
  it("queues every local record again and uploads it", async () => {
    await localdb.playlists.bulkPut([playlist("p1"), playlist("p2")]);
    const pushed: string[] = [];
    cloud({
      "POST /sync/cloud/reset": () =>
        ok({ deleted: { playlist: 2, song: 0 }, files_deleted: 3, archives_deleted: 0 }),
      "POST /sync/push": (body) => {
        pushed.push(...(body as { ops: { entity_id: string }[] }).ops.map((o) => o.entity_id));
        return acceptAll(body);
      },
      "GET /sync/pull": emptyPull,
    });
    const archive = vi.fn();
    await resetCloudSpace(archive);
    expect(pushed).toEqual(["p1", "p2"]);
    expect(archive).toHaveBeenCalled();
    expect(await localdb.opQueue.count()).toBe(0);
  });

  it("changes nothing on this device when the reset fails", async () => {
    await localdb.playlists.put(playlist("p1"));
    cloud({ "POST /sync/cloud/reset": () => fail(500, 50000, "服务繁忙") });
    await resetCloudSpace(() => {});
    expect(toast()).toEqual({ text: "服务繁忙", kind: "err" });
    expect(await localdb.playlists.count()).toBe(1);
    expect(await localdb.opQueue.count()).toBe(0);
  });
});

describe("deleting the account", () => {
  function confirmAll(answers: boolean[]) {
    const asked: string[] = [];
    vi.spyOn(DialogStore.getState(), "openConfirm").mockImplementation(async (options) => {
      asked.push(options.title + "：" + options.message);
      return answers.shift() ?? false;
    });
    return asked;
  }

  it("asks twice, naming what is lost, then deletes, empties and signs out", async () => {
    await localdb.playlists.put(playlist("p1"));
    const asked = confirmAll([true, true]);
    const calls = cloud({
      "DELETE /auth/account": () => ok(null),
      "POST /auth/logout": () => ok(null),
    });
    await deleteAccount();
    expect(asked[0]).toContain("删除云端全部数据（音乐/档期/台词/流程单）");
    expect(asked[1]).toBe("再次确认：真的要注销账号吗？");
    expect(calls.map((c) => c.method + " " + new URL(c.url).pathname)).toContain(
      "DELETE /v1/auth/account",
    );
    expect(await localdb.playlists.count()).toBe(0);
    expect(useAppStore.getState().logged).toBe(false);
    expect(toast()).toEqual({ text: "注销申请已提交（7 天冷静期内登录可撤销）", kind: "ok" });
  });

  it("keeps the local data and the session when the service refuses", async () => {
    await localdb.playlists.put(playlist("p1"));
    confirmAll([true, true]);
    cloud({ "DELETE /auth/account": () => fail(500, 50000, "请稍后再试") });
    await deleteAccount();
    expect(toast()).toEqual({ text: "请稍后再试", kind: "err" });
    expect(await localdb.playlists.count()).toBe(1);
    expect(useAppStore.getState().logged).toBe(true);
  });

  it("does nothing when the second question is refused", async () => {
    confirmAll([true, false]);
    const calls = cloud({});
    await deleteAccount();
    expect(calls).toHaveLength(0);
  });
});
