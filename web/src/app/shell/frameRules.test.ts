import { afterEach, describe, expect, it } from "vitest";
import { resolveMediaUrl } from "../profile/mediaUrl";
import { avatarProblem, nicknameProblem } from "../profile/profileRules";
import { chooseScreen } from "./chooseScreen";
import { cloudUsage } from "./cloudUsage";
import { syncBadgeView } from "./syncBadgeText";
import { applyTheme, themeAttributes } from "./theme";
import { isSafeUpdateUrl } from "./updateUrl";
import { forcedUpdateFrom } from "./windowEvents";

const update = { current: "1.0.0", latest: "2.0.0", url: "https://x", notes: "" };

describe("screen choice", () => {
  it.each([
    [{ booted: false, signInEarly: false, forceUpdate: update, logged: true }, "loading"],
    [{ booted: false, signInEarly: false, forceUpdate: null, logged: false }, "loading"],
    [{ booted: false, signInEarly: true, forceUpdate: null, logged: false }, "login"],
    [{ booted: false, signInEarly: true, forceUpdate: update, logged: false }, "update"],
    [{ booted: true, signInEarly: false, forceUpdate: update, logged: true }, "update"],
    [{ booted: true, signInEarly: true, forceUpdate: update, logged: false }, "update"],
    [{ booted: true, signInEarly: true, forceUpdate: null, logged: false }, "login"],
    [{ booted: true, signInEarly: false, forceUpdate: null, logged: true }, "workbench"],
  ])("%o shows %s", (state, screen) => {
    expect(chooseScreen(state)).toBe(screen);
  });
});

describe("forced update from an event's detail", () => {
  afterEach(() => localStorage.clear());

  it("takes every field the detail names", () => {
    const detail = { current: "1.2.0", latest: "1.3.0", url: "https://dl/x", notes: "a\nb" };
    expect(forcedUpdateFrom(detail)).toEqual(detail);
  });

  it.each([
    [null, "0.0.0"],
    ["0.9.1", "0.9.1"],
  ])("an empty detail with stored version %s gives current %s", (stored, current) => {
    if (stored) localStorage.setItem("pl_app_version", stored);
    expect(forcedUpdateFrom({})).toEqual({ current, latest: "", url: "", notes: "" });
    expect(forcedUpdateFrom(undefined).current).toBe(current);
  });
});

describe("update address", () => {
  it.each([
    ["https://dl.example/app.exe", true],
    ["http://dl.example/app.exe", false],
    ["javascript:alert(1)", false],
    ["not a url", false],
    ["", false],
  ])("%s is safe: %s", (url, safe) => {
    expect(isSafeUpdateUrl(url)).toBe(safe);
  });
});

describe("theme and skin attributes", () => {
  const dark = () => true;
  const light = () => false;
  it.each([
    [null, dark, { skin: "azure", theme: "light" }],
    [{ skin: "", theme: "auto" as const }, dark, { skin: "azure", theme: "dark" }],
    [{ skin: "gold", theme: "auto" as const }, light, { skin: "gold", theme: "light" }],
    [{ skin: "gold", theme: "dark" as const }, light, { skin: "gold", theme: "dark" }],
  ])("%o gives %o", (setting, prefersDark, expected) => {
    expect(themeAttributes(setting, prefersDark)).toEqual(expected);
  });
});

describe("the theme before the settings are read", () => {
  afterEach(() => localStorage.clear());
  const root = () => document.createElement("div");
  const attrs = (el: HTMLElement) => [el.getAttribute("data-skin"), el.getAttribute("data-theme")];

  it("wears the last settings' skin and theme", () => {
    applyTheme({ skin: "gold", theme: "dark" }, root());
    const early = root();
    applyTheme(null, early);
    expect(attrs(early)).toEqual(["gold", "dark"]);
  });

  it.each([null, "not json", "[1]", '{"skin":1,"theme":"dark"}', "null"])(
    "with %s stored wears the defaults",
    (stored) => {
      if (stored !== null) localStorage.setItem("pl_last_theme", stored);
      const early = root();
      applyTheme(null, early);
      expect(attrs(early)).toEqual(["azure", "light"]);
    },
  );
});

describe("cloud usage", () => {
  it.each([
    [{ cloud_used_bytes: 1610612736, cloud_quota_bytes: 0 }, "1.50 GB / —", 0],
    [{}, "0 KB / —", 0],
    [
      { cloud_used_bytes: 5 * 1024 * 1024, cloud_quota_bytes: 10 * 1024 ** 3 },
      "5.0 MB / 10.00 GB",
      0.048828125,
    ],
    [{ cloud_used_bytes: 3 * 1024 ** 3, cloud_quota_bytes: 1024 ** 3 }, "3.00 GB / 1.00 GB", 100],
    [{ cloud_used_bytes: 1536, cloud_quota_bytes: 3072 }, "2 KB / 3 KB", 50],
  ])("%o is written %s with bar %d", (profile, text, percent) => {
    expect(cloudUsage(profile)).toEqual({ text, percent });
  });
});

describe("sync badge", () => {
  const at = new Date(2026, 0, 2, 7, 5).getTime();
  it.each([
    [
      { pendingOps: 3, lastSyncAt: at, syncStatus: "syncing" },
      "同步中…",
      "正在与云端同步…",
      true,
      null,
    ],
    [
      { pendingOps: 100, lastSyncAt: null, syncStatus: "idle" },
      "100 条改动未备份",
      "100 条本地改动还没备份到云端，点击立即备份",
      true,
      "99+",
    ],
    [
      { pendingOps: 99, lastSyncAt: null, syncStatus: "offline" },
      "99 条改动未备份",
      "99 条本地改动还没备份到云端，点击立即备份",
      true,
      "99",
    ],
    [
      { pendingOps: 0, lastSyncAt: at, syncStatus: "offline" },
      "同步失败，点击重试",
      "点击立即与云端同步",
      true,
      null,
    ],
    [
      { pendingOps: 0, lastSyncAt: at, syncStatus: "error" },
      "同步失败，点击重试",
      "点击立即与云端同步",
      true,
      null,
    ],
    [
      { pendingOps: 0, lastSyncAt: at, syncStatus: "idle" },
      "上次同步 07:05",
      "点击立即与云端同步",
      false,
      null,
    ],
    [
      { pendingOps: 0, lastSyncAt: null, syncStatus: "conflict" },
      "尚未备份",
      "点击立即与云端同步",
      false,
      null,
    ],
  ] as const)("%o says %s", (state, text, title, alert, count) => {
    const v = syncBadgeView(state);
    expect([v.text, v.title, v.alert, v.count]).toEqual([text, title, alert, count]);
  });
});

describe("media addresses", () => {
  it.each([
    ["/files/avatar/1.png", "http://api.test/files/avatar/1.png"],
    ["https://cdn.test/a.png", "https://cdn.test/a.png"],
    ["http://cdn.test/a.png", "http://cdn.test/a.png"],
    ["", null],
    [null, null],
  ])("%s resolves to %s", (address, expected) => {
    expect(resolveMediaUrl(address, "http://api.test")).toBe(expected);
  });
});

describe("profile rules", () => {
  const MiB2 = 2 * 1024 * 1024;
  it.each([
    [{ type: "image/png", size: MiB2 }, null],
    [{ type: "image/png", size: MiB2 + 1 }, "头像不能超过 2MB"],
    [{ type: "image/webp", size: 10 }, null],
    [{ type: "image/jpeg", size: 10 }, null],
    [{ type: "image/gif", size: 10 }, "仅支持 JPG/PNG/WebP 格式"],
    [{ type: "image/gif", size: MiB2 * 4 }, "仅支持 JPG/PNG/WebP 格式"],
  ])("avatar %o: %s", (file, problem) => {
    expect(avatarProblem(file)).toBe(problem);
  });

  it.each([
    ["", "昵称需 1-20 个字"],
    ["a", null],
    ["主".repeat(20), null],
    ["主".repeat(21), "昵称需 1-20 个字"],
  ])("nickname %s: %s", (name, problem) => {
    expect(nicknameProblem(name)).toBe(problem);
  });
});
