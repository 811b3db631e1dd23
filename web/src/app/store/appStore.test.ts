import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  api: {
    profile: vi.fn(),
    brandingGet: vi.fn(),
    updateCheck: vi.fn(),
    login: vi.fn(),
    logout: vi.fn(),
  },
  sync: {
    flush: vi.fn(),
    pull: vi.fn(),
    loadSnapshot: vi.fn(),
    syncAll: vi.fn(),
  },
}));

vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../../data/sync", () => fake.sync);

import { ApiError } from "../../api/errors";
import { localdb } from "../../data/localdb";
import type { Playlist } from "../../data/records";
import { setCursor } from "../../data/queue";
import { initialAppData } from "./appState";
import { resolveConflict } from "../../data/conflicts";
import { conflictText, pushPending, useAppStore } from "./appStore";
import { playlist } from "./testSupport/records";

const profile = { user_id: 7, nickname: "主持人", phone_masked: "138****0000", avatar_url: "" };

function installBridge(reply: unknown, found: unknown[] = []) {
  const invoke = vi.fn(async (command: string) => {
    if (command === "get_app_info") return reply;
    if (command === "hardware_id") return "hw-win-0AB2C3D4-0000-4000-8000-000000000001";
    if (command === "recover_takes") return found;
    throw "unknown";
  });
  window.__LUMARO__ = { core: { invoke, convertFileSrc: (p: string) => p } };
  return invoke;
}

async function seedPlaylist(id: string, extra: Partial<Playlist> = {}) {
  await localdb.playlists.put(playlist(id, extra));
}

beforeEach(async () => {
  localStorage.clear();
  delete window.__LUMARO__;
  await localdb.open();
  await Promise.all(localdb.tables.map((t) => t.clear()));
  useAppStore.setState(initialAppData());
  for (const f of [...Object.values(fake.api), ...Object.values(fake.sync)]) f.mockReset();
  fake.api.brandingGet.mockResolvedValue({ name: "喜事", logo_url: "", tagline_en: "" });
  fake.sync.loadSnapshot.mockResolvedValue({ playlist: 2, song: 3 });
  fake.sync.flush.mockResolvedValue({ applied: 0, conflicts: 0 });
  fake.sync.pull.mockResolvedValue(0);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("boot", () => {
  it("in a plain browser: web platform, a new web id, signed out", async () => {
    await useAppStore.getState().boot();
    const s = useAppStore.getState();
    expect(s.booted).toBe(true);
    expect(s.logged).toBe(false);
    expect(s.platform).toBe("web");
    expect(s.deviceUid).toMatch(/^web-/);
    expect(localStorage.getItem("pl_device_uid")).toBe(s.deviceUid);
    expect(fake.api.updateCheck).not.toHaveBeenCalled();
  });

  it("in the desktop program: platform, version and the update notice", async () => {
    installBridge({ desktop_kernel: true, name: "Lumaro", version: "0.2.22" });
    fake.api.updateCheck.mockResolvedValue({
      force: false,
      update_available: true,
      latest: "0.3.0",
      url: "",
      notes: "",
    });
    await useAppStore.getState().boot();
    const s = useAppStore.getState();
    expect(s.platform).toBe("win");
    expect(s.deviceUid).toMatch(/^hw-win-/);
    expect(localStorage.getItem("pl_platform")).toBe("win");
    expect(localStorage.getItem("pl_app_version")).toBe("0.2.22");
    expect(JSON.parse(localStorage.getItem("pl_desktop_kernel")!).desktop_kernel).toBe(true);
    expect(fake.api.updateCheck).toHaveBeenCalledWith("win", "0.2.22");
    expect(s.toast).toEqual({ text: "发现新版本 v0.3.0，前往 设置 → 关于 可下载更新", kind: "ok" });
    expect(s.forceUpdate).toBeNull();
  });

  it("a forced update blocks the workbench", async () => {
    installBridge({ desktop_kernel: true, version: "0.2.22" });
    fake.api.updateCheck.mockResolvedValue({
      force: true,
      update_available: true,
      latest: "1.0.0",
      url: "https://example.com/dl",
      notes: "必须更新",
    });
    await useAppStore.getState().boot();
    expect(useAppStore.getState().forceUpdate).toEqual({
      current: "0.2.22",
      latest: "1.0.0",
      url: "https://example.com/dl",
      notes: "必须更新",
    });
  });

  it("lists the segment files no take names as a recovered take and says so once", async () => {
    const listed = { path: "/r/rec-1000-0.wav", bytes: 4 };
    await localdb.recordings.put({
      id: "kept",
      name: "录音-0101-0000",
      files: [listed],
      size: 48,
      duration: 0,
      sample_rate: 8000,
      bit_depth: 16,
      channels: 1,
      event_id: null,
      created_at: 1000,
    });
    const at = new Date(2026, 11, 17, 21, 5).getTime();
    const segment = (index: number, bytes: number) => ({
      path: `/r/rec-${at + index}-${index}.wav`,
      bytes,
      created_ms: at + index,
      index,
      sample_rate: 48000,
      channels: 2,
      bit_depth: 16,
    });
    installBridge({ desktop_kernel: true, version: "0.2.22" }, [
      { ...listed, created_ms: 1000, index: 0, sample_rate: 8000, channels: 1, bit_depth: 16 },
      segment(0, 345_600_000),
      segment(1, 192_000),
    ]);
    fake.api.updateCheck.mockResolvedValue({ force: false, update_available: false });
    await useAppStore.getState().boot();
    const rows = (await localdb.recordings.toArray()).filter((r) => r.id !== "kept");
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({
      name: "录音-1217-2105",
      files: [
        { path: segment(0, 0).path, bytes: 345_600_000 },
        { path: segment(1, 0).path, bytes: 192_000 },
      ],
      size: 44 + 345_792_000,
      duration: 1801,
      sample_rate: 48000,
      channels: 2,
      bit_depth: 16,
      created_at: at,
      recovered: true,
    });
    expect(useAppStore.getState().toast).toEqual({
      text: "已找回 1 段上次未正常保存的录音：「录音-1217-2105」（30:01），可在「控台录音」中播放和导出",
      kind: "warn",
    });
  });

  it("reads the lists while the shell starts and is booted only once both are done", async () => {
    await seedPlaylist("p");
    const invoke = installBridge({ desktop_kernel: true, version: "0.2.22" });
    let answerUpdate: (v: unknown) => void = () => undefined;
    fake.api.updateCheck.mockReturnValue(new Promise((ok) => (answerUpdate = ok)));
    const booting = useAppStore.getState().boot();
    await vi.waitFor(() => expect(fake.api.updateCheck).toHaveBeenCalled());
    // The device id was in place before the shell's update check asked with it.
    expect(localStorage.getItem("pl_device_uid")).toMatch(/^hw-win-/);
    expect(invoke.mock.calls.map(([command]) => command)).toEqual(["hardware_id", "get_app_info"]);
    await vi.waitFor(() => expect(useAppStore.getState().playlists).toHaveLength(1));
    expect(useAppStore.getState().booted).toBe(false);
    answerUpdate({ force: false, update_available: false });
    await booting;
    expect(useAppStore.getState().booted).toBe(true);
  });

  it("a list read that fails still fails the boot, with no stray rejection", async () => {
    const stray = vi.fn();
    window.addEventListener("unhandledrejection", stray);
    const read = vi.spyOn(localdb.playlists, "toArray").mockRejectedValueOnce(new Error("disk"));
    try {
      useAppStore.setState({ signInEarly: true });
      await expect(useAppStore.getState().boot()).rejects.toThrow("disk");
      // No sign-in screen over a page that failed to start.
      expect(useAppStore.getState().signInEarly).toBe(false);
    } finally {
      read.mockRestore();
      window.removeEventListener("unhandledrejection", stray);
    }
    expect(useAppStore.getState().booted).toBe(false);
    expect(stray).not.toHaveBeenCalled();
  });

  it("a bridge whose reply lacks desktop_kernel changes nothing", async () => {
    installBridge({ version: "9" });
    const before = useAppStore.getState().platform;
    await useAppStore.getState().boot();
    expect(useAppStore.getState().platform).toBe(before);
    expect(localStorage.getItem("pl_platform")).toBeNull();
  });

  it.each([
    { cursor: 5, pushPull: true },
    { cursor: 0, pushPull: false },
  ])("with a token and cursor $cursor", async ({ cursor, pushPull }) => {
    localStorage.setItem("pl_access_token", "a");
    localStorage.setItem("pl_last_uid", "7");
    await setCursor(cursor);
    fake.api.profile.mockResolvedValue(profile);
    await useAppStore.getState().boot();
    const s = useAppStore.getState();
    expect(s.logged).toBe(true);
    expect(s.branding.name).toBe("喜事");
    expect(s.lastSyncAt).not.toBeNull();
    expect(fake.sync.flush).toHaveBeenCalledTimes(pushPull ? 1 : 0);
    expect(fake.sync.pull).toHaveBeenCalledTimes(pushPull ? 1 : 0);
    expect(fake.sync.loadSnapshot).toHaveBeenCalledTimes(pushPull ? 0 : 1);
  });

  it("another user than the last one wipes every table and the lists", async () => {
    localStorage.setItem("pl_access_token", "a");
    localStorage.setItem("pl_last_uid", "3");
    await seedPlaylist("old-account");
    await localdb.opQueue.add({
      entity_type: "playlist",
      entity_id: "old-account",
      op_type: "create",
      payload: null,
      base_version: null,
      op_id: "x",
      created_at: 1,
      tries: 0,
    });
    fake.api.profile.mockResolvedValue(profile);
    fake.sync.loadSnapshot.mockRejectedValue(new Error("offline"));
    await useAppStore.getState().boot();
    const s = useAppStore.getState();
    expect(s.playlists).toEqual([]);
    expect(s.activePlaylistId).toBeNull();
    expect(await localdb.playlists.count()).toBe(0);
    expect(await localdb.opQueue.count()).toBe(0);
    expect(localStorage.getItem("pl_last_uid")).toBe("7");
  });

  it("offline with a token: the sign-in view, tokens kept", async () => {
    localStorage.setItem("pl_access_token", "a");
    localStorage.setItem("pl_refresh_token", "r");
    fake.api.profile.mockRejectedValue(new TypeError("Failed to fetch"));
    await useAppStore.getState().boot();
    expect(useAppStore.getState().logged).toBe(false);
    expect(localStorage.getItem("pl_access_token")).toBe("a");
    expect(localStorage.getItem("pl_refresh_token")).toBe("r");
  });

  describe("a start without an answer from the cloud", () => {
    const remembered = () => {
      localStorage.setItem("pl_access_token", "a");
      localStorage.setItem("pl_refresh_token", "r");
      localStorage.setItem("pl_last_uid", "7");
      localStorage.setItem("pl_last_profile", JSON.stringify(profile));
    };

    it.each([
      ["no network", new TypeError("Failed to fetch")],
      ["a server error", new ApiError("服务器错误", 502)],
    ])("opens the last account's workbench on the local data after %s", async (_, error) => {
      remembered();
      await seedPlaylist("p");
      fake.api.profile.mockRejectedValue(error);
      await useAppStore.getState().boot();
      const s = useAppStore.getState();
      expect([s.logged, s.profile, s.syncStatus]).toEqual([true, profile, "offline"]);
      expect(s.playlists.map((p) => p.id)).toEqual(["p"]);
      expect(s.toast).toEqual({
        text: "暂时连不上云端，已用本机数据打开工作台，联网后会自动同步",
        kind: "warn",
      });
      expect(fake.sync.loadSnapshot).not.toHaveBeenCalled();
    });

    it("opens it when the profile does not come within 8 s, and syncs once the cloud answers", async () => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
      remembered();
      fake.api.profile.mockReturnValue(new Promise(() => undefined));
      const booting = useAppStore.getState().boot();
      await vi.advanceTimersByTimeAsync(8000);
      await booting;
      expect(useAppStore.getState().logged).toBe(true);
      fake.api.profile.mockResolvedValue(profile);
      fake.sync.loadSnapshot.mockResolvedValue({});
      await vi.advanceTimersByTimeAsync(15000);
      vi.useRealTimers();
      await vi.waitFor(() => expect(fake.sync.loadSnapshot).toHaveBeenCalledTimes(1));
      expect(useAppStore.getState().syncStatus).toBe("idle");
    });

    it.each([
      ["a refused sign-in", new ApiError("登录已过期", 401), "7"],
      ["another account's token", new TypeError("Failed to fetch"), "8"],
    ])("shows the sign-in view after %s", async (_, error, lastUid) => {
      remembered();
      localStorage.setItem("pl_last_uid", lastUid);
      fake.api.profile.mockRejectedValue(error);
      await useAppStore.getState().boot();
      expect(useAppStore.getState().logged).toBe(false);
    });
  });

  it("takes playback defaults from the setting", async () => {
    await localdb.settings.put({
      id: "s",
      theme: "auto",
      skin: "azure",
      playback_defaults: { default_volume: 0.5 },
      version: 1,
      updated_at: 1,
    });
    await useAppStore.getState().boot();
    expect(useAppStore.getState().volume).toBe(0.5);
    expect(useAppStore.getState().crossfadeMs).toBe(800);
  });
});

describe("reload", () => {
  it("chooses the first live playlist and mirrors its lock", async () => {
    await seedPlaylist("gone", { sort_order: 0, deleted_at: 5 });
    await seedPlaylist("live", { sort_order: 1, locked: 1, p1_mode: 1 });
    await useAppStore.getState().reload();
    const s = useAppStore.getState();
    expect(s.playlists.map((p) => p.id)).toEqual(["gone", "live"]);
    expect(s.activePlaylistId).toBe("live");
    expect(s.locked).toBe(true);
    expect(s.cardMode).toBe(true);
  });
});

describe("login", () => {
  const reply = { user_id: 7, access_token: "A", refresh_token: "R", profile };

  it("stores the tokens, loads a snapshot and tells the count", async () => {
    localStorage.setItem("pl_previous_device_uid", "web-old");
    fake.api.login.mockResolvedValue(reply);
    await useAppStore.getState().login("13800000000", "123456");
    const s = useAppStore.getState();
    expect(s.logged).toBe(true);
    expect(localStorage.getItem("pl_access_token")).toBe("A");
    expect(localStorage.getItem("pl_refresh_token")).toBe("R");
    expect(localStorage.getItem("pl_last_uid")).toBe("7");
    expect(localStorage.getItem("pl_previous_device_uid")).toBeNull();
    expect(s.toast).toEqual({ text: "已同步 5 条数据", kind: "ok" });
  });

  it("announces the conflict copies its first push made, and lists them", async () => {
    fake.api.login.mockResolvedValue(reply);
    fake.sync.loadSnapshot.mockImplementation(async () => {
      // The push before the snapshot settled a conflict of a script edited while signed out.
      const local = { id: "s1", title: "本机稿", content: "", version: 2 } as never;
      await resolveConflict("script", "s1", local, { id: "s1", title: "云端稿", version: 3 });
      return { script: 1 };
    });
    await useAppStore.getState().login("13800000000", "123456");
    const s = useAppStore.getState();
    expect(s.toast).toEqual({ text: "有 1 条内容在其他设备被修改，已保留冲突副本", kind: "warn" });
    expect(s.conflictCount).toBe(1);
    expect(s.conflictPlaces).toEqual([{ view: "scripts", label: "台词管理", count: 1 }]);
  });

  it("welcomes back an account whose deletion was withdrawn", async () => {
    fake.api.login.mockResolvedValue({ ...reply, cancelled_delete: true });
    await useAppStore.getState().login("13800000000", "123456");
    expect(useAppStore.getState().toast?.text).toBe("欢迎回来！注销申请已撤销，你的数据完好无损");
  });

  it("a sign-in made while the page boots waits for the boot and names the shell's platform", async () => {
    installBridge({ desktop_kernel: true, version: "0.2.22" });
    let answerUpdate: (v: unknown) => void = () => undefined;
    fake.api.updateCheck.mockReturnValue(new Promise((ok) => (answerUpdate = ok)));
    fake.api.login.mockResolvedValue(reply);
    const booting = useAppStore.getState().boot();
    const signingIn = useAppStore.getState().login("13800000000", "123456");
    await vi.waitFor(() => expect(fake.api.updateCheck).toHaveBeenCalled());
    expect(fake.api.login).not.toHaveBeenCalled();
    answerUpdate({ force: false, update_available: false });
    await booting;
    await signingIn;
    expect(fake.api.login).toHaveBeenCalledWith(
      "13800000000",
      "123456",
      useAppStore.getState().platform,
      expect.any(String),
    );
    expect(useAppStore.getState().logged).toBe(true);
  });

  it("a refused sign-in changes nothing", async () => {
    fake.api.login.mockRejectedValue(new Error("验证码错误"));
    await expect(useAppStore.getState().login("1", "2")).rejects.toThrow("验证码错误");
    expect(useAppStore.getState().logged).toBe(false);
    expect(localStorage.getItem("pl_access_token")).toBeNull();
  });

  it("a failed snapshot rejects but the account stays signed in", async () => {
    fake.api.login.mockResolvedValue(reply);
    fake.sync.loadSnapshot.mockRejectedValue(new Error("网络错误"));
    await expect(useAppStore.getState().login("1", "2")).rejects.toThrow("网络错误");
    expect(useAppStore.getState().logged).toBe(true);
  });
});

describe("logout", () => {
  it("forgets the tokens and the data, keeps the last uid", async () => {
    localStorage.setItem("pl_access_token", "A");
    localStorage.setItem("pl_refresh_token", "R");
    localStorage.setItem("pl_last_uid", "7");
    await seedPlaylist("p");
    await useAppStore.getState().reload();
    useAppStore.setState({ logged: true, profile, view: "schedule" });
    fake.api.logout.mockRejectedValue(new Error("offline"));
    await useAppStore.getState().logout();
    const s = useAppStore.getState();
    expect(s.logged).toBe(false);
    expect(s.playlists).toEqual([]);
    expect(s.view).toBe("schedule");
    expect(localStorage.getItem("pl_access_token")).toBeNull();
    expect(localStorage.getItem("pl_last_uid")).toBe("7");
    expect(await localdb.playlists.count()).toBe(0);
  });
});

describe("syncNow", () => {
  it.each([
    {
      result: { applied: 1, conflicts: 2, pulled: 0, skipped: 0 },
      status: "conflict",
      toast: { text: "有 2 条内容在其他设备被修改，已保留冲突副本", kind: "warn" },
    },
    {
      result: { applied: 3, conflicts: 0, pulled: 4, skipped: 0 },
      status: "idle",
      toast: { text: "同步完成（上传 3 / 下载 4）", kind: "ok" },
    },
    {
      result: { applied: 0, conflicts: 0, pulled: 3, skipped: 1 },
      status: "idle",
      toast: { text: "同步完成（上传 0 / 下载 3），跳过 1 条格式不符的数据", kind: "warn" },
    },
    { result: { applied: 0, conflicts: 0, pulled: 0, skipped: 0 }, status: "idle", toast: null },
  ])("reports $status", async ({ result, status, toast }) => {
    useAppStore.setState({ logged: true });
    fake.sync.syncAll.mockResolvedValue(result);
    await useAppStore.getState().syncNow();
    expect(useAppStore.getState().syncStatus).toBe(status);
    expect(useAppStore.getState().toast).toEqual(toast);
    expect(useAppStore.getState().lastSyncAt).not.toBeNull();
  });

  it("offline keeps the last sync time", async () => {
    useAppStore.setState({ logged: true, lastSyncAt: 42 });
    fake.sync.syncAll.mockRejectedValue(new TypeError("Failed to fetch"));
    await useAppStore.getState().syncNow();
    const s = useAppStore.getState();
    expect(s.syncStatus).toBe("offline");
    expect(s.lastSyncAt).toBe(42);
    expect(s.toast).toEqual({ text: "同步失败，请检查网络后重试", kind: "warn" });
  });

  it("does nothing signed out", async () => {
    await useAppStore.getState().syncNow();
    expect(fake.sync.syncAll).not.toHaveBeenCalled();
  });
});

describe("notify", () => {
  it("a newer notice replaces the shown one and keeps its own 2600 ms", () => {
    vi.useFakeTimers();
    const { notify } = useAppStore.getState();
    notify("一");
    vi.advanceTimersByTime(1000);
    notify("二", "err");
    expect(useAppStore.getState().toast).toEqual({ text: "二", kind: "err" });
    vi.advanceTimersByTime(1700);
    expect(useAppStore.getState().toast?.text).toBe("二");
    vi.advanceTimersByTime(900);
    expect(useAppStore.getState().toast).toBeNull();
  });
});

describe("module functions", () => {
  it("commit queues one operation and counts the queue", async () => {
    await useAppStore.getState().commit("playlist", "p", "update", { name: "x" });
    const [op] = await localdb.opQueue.toArray();
    expect(op.base_version).toBeNull();
    expect(useAppStore.getState().pendingOps).toBe(1);
  });

  it("pushPending gives null when the push fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.sync.flush.mockRejectedValue(new Error("offline"));
    expect(await pushPending()).toBeNull();
    warn.mockRestore();
  });

  it("conflictText", () => {
    expect(conflictText(3)).toBe("有 3 条改动在其他设备被修改过，未能同步");
  });
});
