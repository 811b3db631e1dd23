import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localdb } from "../../data/localdb";
import { useAppStore } from "./appStore";
import { resetDatabase } from "./testSupport/records";
import { saveFailureReason } from "./saveFailures";

const quota = () => new DOMException("The quota has been exceeded.", "QuotaExceededError");

beforeEach(async () => {
  await resetDatabase();
  useAppStore.setState({ toast: null, playlists: [] });
});

afterEach(() => vi.restoreAllMocks());

describe("a write the database refuses", () => {
  it("names what was not saved and why, rejects as before and harms nothing stored", async () => {
    await useAppStore.getState().createPlaylist("婚礼开场");
    const before = await localdb.playlists.toArray();
    vi.spyOn(localdb, "transaction").mockRejectedValue(quota());
    await expect(useAppStore.getState().createPlaylist("敬酒")).rejects.toThrow("quota");
    expect(useAppStore.getState().toast).toEqual({
      text: "歌单「敬酒」未能创建：本机存储空间已满，请清理磁盘后重试",
      kind: "err",
    });
    vi.restoreAllMocks();
    expect(await localdb.playlists.toArray()).toEqual(before);
  });

  it.each([
    [quota(), "本机存储空间已满，请清理磁盘后重试"],
    [new Error("Database or disk is full"), "本机存储空间已满，请清理磁盘后重试"],
    [
      new DOMException("UnknownError: No space left on device", "UnknownError"),
      "本机存储空间已满，请清理磁盘后重试",
    ],
    [new Error("Transaction aborted"), "本机数据库写入失败（Transaction aborted）"],
  ])("gives the reason of %s", async (error, reason) => {
    expect(await saveFailureReason(error)).toBe(reason);
  });

  it("asks the program for the free space when the engine only says it aborted", async () => {
    const invoke = vi.fn(async () => 1 << 20);
    window.__LUMARO__ = { core: { invoke, convertFileSrc: (p: string) => p } };
    try {
      expect(await saveFailureReason(new Error("Transaction aborted"))).toBe(
        "本机存储空间已满，请清理磁盘后重试（Transaction aborted）",
      );
      expect(invoke).toHaveBeenCalledWith("recordings_free_space");
    } finally {
      delete window.__LUMARO__;
    }
  });
});
