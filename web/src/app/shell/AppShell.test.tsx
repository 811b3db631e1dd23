import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  api: {
    config: vi.fn(),
    agreements: vi.fn(),
    sendSms: vi.fn(),
    devices: vi.fn(async () => []),
    archiveInfo: vi.fn(async () => null),
  },
  stop: vi.fn(),
  saveBlob: vi.fn(),
}));
vi.mock("../../lib/fileSave", async () =>
  (await import("../../lib/testSupport/fakeFileSave")).fakeFileSave({
    saveBlob: fake.saveBlob,
    saveText: vi.fn(),
  }),
);
vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../../audio/audioEngine", () => ({
  audioEngine: { stop: fake.stop, setVolume: vi.fn(), getPeaks: vi.fn(async () => []) },
}));

import type { Playlist } from "../../data/records";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { AppShell, preloadWorkbench } from "./AppShell";
import { attachRoot, detachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const profile = {
  user_id: 1,
  nickname: "小林",
  phone_masked: "138****0000",
  avatar_url: "",
  cloud_used_bytes: 1610612736,
  cloud_quota_bytes: 0,
};
const playlist = { id: "p1", name: "开场", locked: 0, sort_order: 1 } as Playlist;

let root: Root;
let host: HTMLElement;

function stubDarkSystem(dark: boolean) {
  window.matchMedia = ((query: string) => ({
    matches: dark && query === "(prefers-color-scheme: dark)",
  })) as unknown as typeof window.matchMedia;
}

async function mount(state: Partial<ReturnType<typeof initialAppData>>) {
  useAppStore.setState({ ...initialAppData(), boot: async () => undefined, ...state });
  ({ host, root } = attachRoot());
  await act(async () => root.render(<AppShell />));
}

async function raise(event: Event) {
  await act(async () => {
    window.dispatchEvent(event);
  });
}

const signedIn = { booted: true, logged: true, profile, playlists: [playlist] };

// The workbench and its views load apart from the sign-in screen; here they are in first.
beforeAll(() => preloadWorkbench());

beforeEach(() => {
  fake.api.config.mockResolvedValue({ support: { wechat: "", email: "", qrcode: "" } });
  fake.api.agreements.mockResolvedValue({ user: "", privacy: "" });
  fake.stop.mockReset();
  localStorage.clear();
  stubDarkSystem(false);
});

afterEach(async () => {
  await detachRoot({ host, root });
});

describe("AppShell", () => {
  it.each([
    [{ booted: false, signInEarly: false }, "加载中…"],
    [{ booted: false, signInEarly: true }, "获取验证码"],
    [{ booted: true, logged: false }, "获取验证码"],
  ])("with %o shows %s", async (state, text) => {
    await mount(state);
    expect(host.textContent).toContain(text);
    expect(host.querySelector("#workbench")).toBeNull();
  });

  it("keeps what was typed into the early sign-in when the boot ends", async () => {
    await mount({ booted: false, signInEarly: true });
    const phone = host.querySelector<HTMLInputElement>("#login-phone")!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      setter.call(phone, "138001");
      phone.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => useAppStore.setState({ booted: true }));
    expect(host.querySelector("#login-phone")).toBe(phone);
    expect(phone.value).toBe("138001");
  });

  it("lays out the workbench with eight cards, the account and the playlists", async () => {
    await mount(signedIn);
    const cards = [...host.querySelectorAll(".fn-card")].map(
      (c) => c.querySelector("b")!.textContent,
    );
    expect(cards).toEqual([
      "音乐播放",
      "档期管理",
      "现场执行",
      "台词管理",
      "控台录音",
      "格式转换",
      "人声消除",
      "音乐剪辑",
    ]);
    expect(host.querySelector(".account-usage")!.textContent).toBe("云空间1.50 GB / —");
    expect(host.querySelector(".side-playlists")!.textContent).toContain("开场");
  });

  it("lists only live playlists and counts only live songs", async () => {
    const gone = { ...playlist, id: "p2", name: "旧单", deleted_at: 5 };
    const songs = [
      { id: "s1", playlist_id: "p1" },
      { id: "s2", playlist_id: "p1", deleted_at: 9 },
      { id: "s3", playlist_id: "p2" },
    ];
    await mount({ ...signedIn, playlists: [playlist, gone], songs: songs as never });
    const rows = [...host.querySelectorAll(".side-playlists .side-item")].map((r) => r.textContent);
    expect(rows).toEqual(["开场1"]);
  });

  it("says there are no playlists when all are deleted", async () => {
    await mount({ ...signedIn, playlists: [{ ...playlist, deleted_at: 1 }] });
    expect(host.querySelector(".side-empty")!.textContent).toBe("暂无歌单，点右上 + 新建");
  });

  async function openMenu() {
    const row = host.querySelector<HTMLElement>(".side-playlists .side-item")!;
    await act(async () => {
      row.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 30, clientY: 40 }));
    });
    return [...host.querySelectorAll<HTMLButtonElement>(".pl-menu-item")];
  }

  it.each([
    [0, 0, false, true],
    [1, 0, true, true],
    [1, 1, true, false],
    [0, 1, false, false],
  ])(
    "a playlist with locked %d and %d songs: edits disabled %s, package disabled %s",
    async (locked, songCount, editsDisabled, packageDisabled) => {
      const songs = Array.from({ length: songCount }, (_, i) => ({
        id: `s${i}`,
        playlist_id: "p1",
        sort_order: i,
      }));
      await mount({ ...signedIn, playlists: [{ ...playlist, locked }], songs: songs as never });
      const items = await openMenu();
      expect(items.map((i) => [i.textContent, i.disabled])).toEqual([
        ["重命名歌单", editsDisabled],
        ["删除歌单", editsDisabled],
        ["导出 m3u", false],
        ["导出歌单包", packageDisabled],
        ["批量信息", editsDisabled],
        ["整单缓入缓出", editsDisabled],
      ]);
    },
  );

  it("shows the packing chip while a package is made and clears it at the end", async () => {
    let finish: (answer: string) => void = () => undefined;
    fake.saveBlob.mockImplementation(
      () => new Promise((resolve) => (finish = resolve as (answer: string) => void)),
    );
    const songs = [{ id: "s1", playlist_id: "p1", sort_order: 0, title: "无音频" }];
    await mount({ ...signedIn, songs: songs as never });
    const items = await openMenu();
    await act(async () => items[3].click());
    await vi.waitFor(() =>
      expect(host.ownerDocument.querySelector(".packing-chip")?.textContent).toBe("打包中 1/1…"),
    );
    expect(host.querySelector(".pl-menu")).toBeNull();
    await vi.waitFor(() => expect(fake.saveBlob).toHaveBeenCalledTimes(1));
    await act(async () => finish("canceled"));
    await vi.waitFor(() => expect(host.ownerDocument.querySelector(".packing-chip")).toBeNull());
  });

  it("switches to settings from the side entry, which offers sign-out on the settings placeholder", async () => {
    await mount(signedIn);
    const settings = [...host.querySelectorAll<HTMLElement>(".side-item")].find(
      (b) => b.textContent === "设置",
    )!;
    await act(async () => settings.click());
    expect(useAppStore.getState().view).toBe("settings");
    expect(host.querySelector(".content-area")!.textContent).toContain("退出登录");
  });

  it("opens the profile dialog on pl:open-profile-edit", async () => {
    await mount(signedIn);
    expect(host.querySelector(".profile-card")).toBeNull();
    await raise(new Event("pl:open-profile-edit"));
    expect(host.querySelector<HTMLInputElement>(".profile-card input.input")!.value).toBe("小林");
  });

  it.each([
    [
      { current: "1.0.0", latest: "2.0.0", url: "https://dl.test/a", notes: "新功能" },
      false,
      "当前版本 v1.0.0 已不再支持，请更新到 v2.0.0。",
    ],
    [{}, true, "当前版本 v0.0.0 已不再支持，请更新到 v。"],
    [{ latest: "2.0.0", url: "http://dl.test/a" }, true, "请更新到 v2.0.0。"],
  ])("pl:force-update with %o covers the workbench", async (detail, disabled, line) => {
    await mount(signedIn);
    await raise(new CustomEvent("pl:force-update", { detail }));
    expect(host.querySelector("#workbench")).toBeNull();
    expect(host.textContent).toContain("需要更新后继续使用");
    expect(host.textContent).toContain(line);
    const update = [...host.querySelectorAll<HTMLElement>(".btn.primary")].find((b) =>
      b.textContent!.startsWith("立即更新"),
    )!;
    expect(update.tagName === "BUTTON" && (update as HTMLButtonElement).disabled).toBe(disabled);
    expect(host.textContent!.includes("更新链接校验失败")).toBe(disabled);
  });

  it.each([
    ["win", true],
    ["web", false],
  ])("offers the install guide on the update screen on %s: %s", async (platform, offered) => {
    await mount({ ...signedIn, platform });
    await raise(
      new CustomEvent("pl:force-update", { detail: { latest: "2.0.0", url: "https://a" } }),
    );
    expect(host.textContent!.includes("点此查看安装指引")).toBe(offered);
  });

  it("pl:unauthorized stops the music and signs out but keeps the lists", async () => {
    await mount({
      ...signedIn,
      playing: true,
      currentSongId: "s1",
      branding: { name: "N", logo_url: "/l.png", tagline_en: "T" },
    });
    await raise(new Event("pl:unauthorized"));
    const s = useAppStore.getState();
    expect(fake.stop).toHaveBeenCalled();
    expect([s.logged, s.profile, s.playing, s.currentSongId]).toEqual([false, null, false, null]);
    expect(s.branding).toEqual({ name: "", logo_url: "", tagline_en: "" });
    expect(s.playlists).toEqual([playlist]);
    expect(host.querySelector("#workbench")).toBeNull();
  });

  it.each([
    [null, true, "azure", "light"],
    [{ skin: "", theme: "auto" }, true, "azure", "dark"],
    [{ skin: "gold", theme: "auto" }, false, "gold", "light"],
  ])(
    "setting %o on a dark system %s sets skin %s and theme %s",
    async (setting, dark, skin, theme) => {
      stubDarkSystem(dark);
      await mount({ ...signedIn, setting: setting as never });
      expect(document.documentElement.getAttribute("data-skin")).toBe(skin);
      expect(document.documentElement.getAttribute("data-theme")).toBe(theme);
    },
  );
});
