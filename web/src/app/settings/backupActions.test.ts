import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLocalDb, localdb } from "../../data/localdb";
import { getCursor, setCursor } from "../../data/queue";
import { syncAll } from "../../data/sync";
import { fail, installFakeFetch, ok } from "../../test/fakeFetch";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { playlist } from "../store/testSupport/records";
import { exportBackup, rebuildFromCloud, restoreFromFile } from "./backupActions";

const pristine = useAppStore.getState();
const toast = () => useAppStore.getState().toast;
const file = (text: string) => new File([text], "Lumaro备份.vemtbak");

beforeEach(async () => {
  await clearLocalDb();
  useAppStore.setState({ ...pristine, ...initialAppData(), logged: true, booted: true });
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe("exporting the backup inside the desktop program", () => {
  // The shell's report on the download of the next link the page clicks.
  function shellAnswers(report: Record<string, string>) {
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      const url = this.href;
      queueMicrotask(() =>
        window.dispatchEvent(new CustomEvent("pl:download", { detail: { url, ...report } })),
      );
    });
  }
  afterEach(() => vi.restoreAllMocks());

  it("says it is exported only once the file exists, and where", async () => {
    shellAnswers({ state: "saved", path: "/home/host/Downloads/Lumaro备份-2026-12-17.vemtbak" });
    await exportBackup(true);
    expect(toast()).toEqual({
      text: "备份已导出到 /home/host/Downloads/Lumaro备份-2026-12-17.vemtbak（.vemtbak，FR-M10-04）",
      kind: "ok",
    });
  });

  it("says so when no file could be written", async () => {
    shellAnswers({
      state: "failed",
      error: "写入下载目录失败: No such file or directory (os error 2)",
    });
    await exportBackup(true);
    expect(toast()).toEqual({
      text: "备份导出失败，没有写出文件：写入下载目录失败: No such file or directory (os error 2)",
      kind: "err",
    });
  });
});

describe("restoring from a chosen file", () => {
  it("reloads the lists and counts the restored rows", async () => {
    await restoreFromFile(file(JSON.stringify({ playlists: [playlist("p1"), playlist("p2")] })));
    expect(useAppStore.getState().playlists.map((p) => p.id)).toEqual(["p1", "p2"]);
    expect(toast()).toEqual({ text: "备份导入完成，共恢复 2 条数据（FR-M10-04）", kind: "ok" });
  });

  it("names how many rows did not fit and were passed over", async () => {
    const rows = [playlist("p1"), { ...playlist("pl-obj"), name: { a: 1 } }, { id: 3 }];
    await restoreFromFile(file(JSON.stringify({ playlists: rows })));
    expect(useAppStore.getState().playlists.map((p) => p.id)).toEqual(["p1"]);
    expect(toast()).toEqual({
      text: "备份导入完成，共恢复 1 条数据（FR-M10-04），跳过 2 条格式不符的数据",
      kind: "warn",
    });
  });

  it.each([
    ["random bytes", "\u0007\u00fe\u0000PK"],
    ["a JSON array", "[]"],
  ])("refuses %s with the parse notice", async (_name, text) => {
    await restoreFromFile(file(text));
    expect(toast()).toEqual({
      text: "备份文件解析失败，请选择 .vemtbak / .json 备份文件",
      kind: "err",
    });
  });
});

describe("rebuilding from the cloud", () => {
  const cloudPlaylist = playlist("cloud-1", { name: "云端" });

  it("clears the content tables and the queue and loads the snapshot", async () => {
    await localdb.playlists.put(playlist("local-only"));
    await localdb.clients.put({ id: "c1", name: "王先生" } as never);
    await localdb.opQueue.add({ op_id: "o1", entity_type: "playlist", entity_id: "x" } as never);
    await setCursor(40);
    installFakeFetch(() => ok({ data: { playlist: [cloudPlaylist] }, seq: 41 }));
    await rebuildFromCloud();
    expect(useAppStore.getState().playlists.map((p) => p.id)).toEqual(["cloud-1"]);
    expect(await localdb.clients.count()).toBe(1);
    expect(await localdb.opQueue.count()).toBe(0);
    expect(await getCursor()).toBe(41);
  });

  it("says so when the snapshot fails, and the next synchronisation loads it", async () => {
    await localdb.playlists.put(playlist("p1"));
    await setCursor(40);
    useAppStore.setState({ playlists: [playlist("p1")] });
    installFakeFetch(() => fail(502, 50200, "bad gateway"));
    await rebuildFromCloud();
    expect(toast()).toEqual({
      text: "从云端重新拉取失败，下次同步时将重新拉取全部数据",
      kind: "err",
    });
    expect(useAppStore.getState().playlists).toEqual([]);

    const calls = installFakeFetch(() => ok({ data: { playlist: [cloudPlaylist] }, seq: 41 }));
    expect(await syncAll()).toMatchObject({ pulled: 1 });
    expect(calls.map((c) => new URL(c.url).pathname)).toEqual(["/v1/sync/snapshot"]);
    expect((await localdb.playlists.toArray()).map((p) => p.id)).toEqual(["cloud-1"]);

    const later = installFakeFetch(() => ok({ ops: [], next_cursor: 41, has_more: false }));
    await syncAll();
    expect(later.map((c) => new URL(c.url).pathname)).toEqual(["/v1/sync/pull"]);
  });

  it("clears nothing while signed out", async () => {
    useAppStore.setState({ logged: false });
    await localdb.playlists.put(playlist("p1"));
    await rebuildFromCloud();
    expect(toast()).toEqual({ text: "请先登录后再清空并重拉", kind: "warn" });
    expect(await localdb.playlists.count()).toBe(1);
  });
});
