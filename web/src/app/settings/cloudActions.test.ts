import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLocalDb, localdb } from "../../data/localdb";
import * as downloads from "../../lib/browserDownload";
import { fail, installFakeFetch, ok, type FakeReply } from "../../test/fakeFetch";
import { DialogStore } from "../dialogs/dialogStore";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { playlist, song } from "../store/testSupport/records";
import { deleteAccount, signOut } from "./accountActions";
import { restoreBackup } from "./backupFile";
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

  it("uploads the audio of its cloud songs again and names those it cannot", async () => {
    const audio = new Blob(["abc"], { type: "audio/mpeg" });
    await localdb.songs.bulkPut([
      song("held", "p1", 0, { title: "入场曲", cloud_key: "f_old1", source: "cloud" }),
      song("gone", "p1", 1, { title: "敬酒曲", cloud_key: "f_old2", source: "cloud" }),
    ]);
    // The test database's copies of a Blob lose its methods, so the stored row is handed out.
    const held = {
      id: "held",
      blob: audio,
      name: "a.mp3",
      mime: "audio/mpeg",
      size: 3,
      created_at: 1,
    };
    vi.spyOn(localdb.localBlobs, "get").mockImplementation(((id: string) =>
      Promise.resolve(id === "held" ? held : undefined)) as never);
    const uploaded: string[] = [];
    installFakeFetch((call) => {
      const path = call.method + " " + new URL(call.url).pathname;
      if (path === "POST /v1/sync/cloud/reset")
        return ok({ deleted: { song: 2 }, files_deleted: 2, archives_deleted: 0 });
      if (path === "POST /v1/files/prepare")
        return ok({ file: { id: "f_new" }, upload_url: "/v1/files/f_new/upload" });
      if (path === "POST /v1/files/f_new/upload") {
        uploaded.push("f_new");
        return ok({});
      }
      if (path === "POST /v1/sync/push") return acceptAll(call.body);
      if (path === "GET /v1/sync/pull") return emptyPull();
      if (path === "GET /v1/member/profile") return fail(500, 50000, "x");
      throw new Error("unexpected " + path);
    });
    const progress: string[] = [];
    await resetCloudSpace(
      () => {},
      (done, total) => progress.push(done + "/" + total),
    );
    expect(uploaded).toEqual(["f_new"]);
    expect(await localdb.songs.get("held")).toMatchObject({ cloud_key: "f_new", file_size: 3 });
    expect(await localdb.songs.get("gone")).toMatchObject({ cloud_key: "f_old2" });
    expect(progress).toEqual(["0/2", "1/2", "2/2"]);
    expect(toast()).toEqual({
      text: "1 首音乐的音频没能重新上传（本机没有音源或上传失败），其他设备暂时无法播放：敬酒曲",
      kind: "warn",
    });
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

function confirmAll(answers: boolean[]) {
  const asked: string[] = [];
  vi.spyOn(DialogStore.getState(), "openConfirm").mockImplementation(async (options) => {
    asked.push(options.title + "：" + options.message);
    return answers.shift() ?? false;
  });
  return asked;
}

describe("deleting the account", () => {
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

describe("signing out", () => {
  async function queueTwoChanges() {
    await localdb.opQueue.bulkAdd(
      ["p1", "p2"].map((id, n) => ({
        op_id: "o" + n,
        entity_type: "playlist",
        entity_id: id,
        op_type: "update" as const,
        payload: { name: id },
        base_version: 1,
        created_at: 1,
        tries: 0,
      })),
    );
  }

  it.each([
    { answer: false, signedIn: true, rows: 1 },
    { answer: true, signedIn: false, rows: 0 },
  ])(
    "asks when the push fails, naming the changes; answering $answer",
    async ({ answer, signedIn, rows }) => {
      await localdb.playlists.put(playlist("p1"));
      await queueTwoChanges();
      const asked = confirmAll([answer]);
      cloud({
        "POST /sync/push": () => fail(503, 50300, "暂不可用"),
        "POST /auth/logout": () => ok(null),
      });
      await signOut();
      expect(asked).toEqual([
        "退出登录：本机有 2 条改动还没有上传到云端。退出登录会清空本机数据，这些内容将无法找回。",
      ]);
      expect(useAppStore.getState().logged).toBe(signedIn);
      expect(await localdb.playlists.count()).toBe(rows);
    },
  );

  it("signs out without asking once everything reached the cloud", async () => {
    await queueTwoChanges();
    const asked = confirmAll([]);
    cloud({ "POST /sync/push": acceptAll, "POST /auth/logout": () => ok(null) });
    await signOut();
    expect(asked).toEqual([]);
    expect(useAppStore.getState().logged).toBe(false);
  });

  it("names songs whose audio exists only on this device", async () => {
    await localdb.songs.bulkPut([song("a", "p1", 0), song("b", "p1", 1, { cloud_key: "f1" })]);
    for (const id of ["a", "b"]) {
      await localdb.localBlobs.put({
        id,
        blob: new Blob(["x"]),
        name: id + ".mp3",
        mime: "audio/mpeg",
        size: 1,
        created_at: 1,
      });
    }
    const asked = confirmAll([false]);
    cloud({});
    await signOut();
    expect(asked[0]).toContain("1 首音乐只保存在本机");
    expect(await localdb.songs.count()).toBe(2);
  });

  it("names takes with their size, restored rows not yet in the cloud and conflict copies", async () => {
    const take = {
      name: "录音-1217-2105",
      size: 2.5 * 2 ** 30,
      duration: 1,
      sample_rate: 48000,
      bit_depth: 24 as const,
      channels: 2 as const,
      event_id: null,
      created_at: 1,
    };
    await localdb.recordings.bulkPut([
      { ...take, id: "t1", blob: new Blob(["x"]) },
      { ...take, id: "t2", size: 1 << 20, blob: new Blob(["y"]) },
    ]);
    const restored = await restoreBackup(
      JSON.stringify({
        playlists: [playlist("r1"), playlist("r2"), playlist("r3")],
        events: [],
      }),
    );
    expect(restored.restored).toBe(3);
    // One restored row changed since, and pushed: it is in the cloud.
    await localdb.playlists.update("r3", { version: 9 });
    await localdb.playlists.put(playlist("p__conflict_1700000000000", { conflict: 1 }));
    const rows = async () => ({
      takes: await localdb.recordings.count(),
      playlists: await localdb.playlists.count(),
    });
    const before = await rows();

    const asked = confirmAll([false]);
    cloud({});
    await signOut();
    expect(asked).toEqual([
      "退出登录：本机有 2 段录音（2.50 GB）只保存在本机，2 条从备份恢复的数据还没有上传到云端，1 份冲突副本只保存在本机。退出登录会清空本机数据，这些内容将无法找回。",
    ]);
    expect(useAppStore.getState().logged).toBe(true);
    expect(await rows()).toEqual(before);

    confirmAll([true]);
    cloud({ "POST /auth/logout": () => ok(null) });
    await signOut();
    expect(useAppStore.getState().logged).toBe(false);
    expect(await rows()).toEqual({ takes: 0, playlists: 0 });
  });
});
