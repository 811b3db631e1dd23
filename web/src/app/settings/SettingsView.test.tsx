import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLocalDb, localdb } from "../../data/localdb";
import type { Setting } from "../../data/records";
import { saveText } from "../../lib/fileSave";
import { fail, installFakeFetch } from "../../test/fakeFetch";
import { DialogStore } from "../dialogs/dialogStore";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { SettingsView } from "./SettingsView";
import { deferred } from "../../test/deferred";
import { eventually } from "../../test/eventually";
import { attachRoot } from "../../test/pageRoot";

vi.mock("../../lib/fileSave", async () =>
  (await import("../../lib/testSupport/fakeFileSave")).fakeFileSave({
    saveText: vi.fn(async () => "saved"),
  }),
);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const pristine = useAppStore.getState();
let root: Root;
let host: HTMLElement;

async function mount(setting: Setting | null = null) {
  if (setting) await localdb.settings.put(setting);
  useAppStore.setState({ ...pristine, ...initialAppData(), logged: true, booted: true, setting });
  ({ host, root } = attachRoot());
  await act(async () => root.render(<SettingsView />));
}

function button(text: string): HTMLButtonElement {
  const found = [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

function field(label: string): HTMLInputElement {
  return host.querySelector(`[aria-label="${label}"]`) as HTMLInputElement;
}

async function click(element: Element) {
  await act(async () => (element as HTMLElement).click());
}

async function type(input: HTMLInputElement | HTMLSelectElement, value: string) {
  await act(async () => {
    const proto = Object.getPrototypeOf(input);
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
    input.dispatchEvent(
      new Event(input instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }),
    );
  });
}

async function press(init: KeyboardEventInit, target: EventTarget = window) {
  await act(async () => {
    target.dispatchEvent(
      new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }),
    );
  });
}

async function chooseFile(accept: string, content: string) {
  const input = host.querySelector(`input[type=file][accept="${accept}"]`) as HTMLInputElement;
  const file = new File([content], "scheme.json", { type: "application/json" });
  Object.defineProperty(input, "files", { configurable: true, value: [file] });
  await act(async () => {
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

// Settings writes go through the database: wait for what the write leads to.
async function until(check: () => boolean) {
  await eventually(() => expect(check()).toBe(true));
}

const stored = () => useAppStore.getState().setting;
const toast = () => useAppStore.getState().toast;

function settingRecord(extra: Partial<Setting> = {}): Setting {
  return { id: "set1", theme: "light", skin: "azure", version: 1, updated_at: 1, ...extra };
}

beforeEach(async () => {
  await clearLocalDb();
  // The account and cloud sections ask the service when shown; here it does not answer.
  installFakeFetch(() => fail(503, 50300, "unavailable"));
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.clearAllMocks();
  vi.unstubAllGlobals();
});

describe("settings view", () => {
  it("shows the sections in order and the defaults when no record exists yet", async () => {
    await mount();
    expect([...host.querySelectorAll(".settings-title")].map((t) => t.textContent)).toEqual([
      "外观（FR-M10-01）",
      "快捷键（FR-M10-02 · 自定义）",
      "播放默认参数（FR-M10-03）",
      "本地数据备份与恢复（FR-M10-04）",
      "云空间备份与恢复（FR-M10-04）",
      "缓存与空间（FR-M10-06）",
      "司仪宝 / 遥控器（M1.7 · FR-M1-70）",
      "通知（FR-M2-07）",
      "版本与诊断（FR-M10-07 / FR-M10-08）",
      "自定义品牌",
      "账号",
    ]);
    expect(host.querySelectorAll(".settings-section").length).toBe(12);
    expect(button("浅色").className).toContain("primary");
    expect(button("深色").className).not.toContain("primary");
    expect(host.querySelector(".skin-choice.current")?.getAttribute("data-skin-id")).toBe("azure");
    expect(["歌曲淡入", "歌曲淡出", "交叉淡化", "默认音量"].map((l) => field(l).value)).toEqual([
      "0",
      "0",
      "800",
      "85",
    ]);
    expect((field("新歌单默认循环") as unknown as HTMLSelectElement).value).toBe("sequence");
  });

  it("creates the record with the first click and writes theme and skin", async () => {
    await mount();
    await click(button("深色"));
    await until(() => stored() !== null);
    expect(stored()).toMatchObject({ theme: "dark", skin: "azure", version: 1 });
    await click(host.querySelector('[data-skin-id="champagne"]')!);
    await until(() => stored()?.version === 2);
    expect(stored()).toMatchObject({ theme: "dark", skin: "champagne", version: 2 });
    expect(await localdb.settings.toArray()).toEqual([stored()]);
    expect(await localdb.opQueue.count()).toBe(2);
    expect(button("深色").className).toContain("primary");
    expect(toast()).toBeNull();
  });

  it.each([
    ["交叉淡化", "12000", { crossfade_ms: 12000 }],
    ["交叉淡化", "-5", { crossfade_ms: 0 }],
    ["歌曲淡入", "", { fade_in_ms: 0 }],
    ["歌曲淡出", "abc", { fade_out_ms: 0 }],
    ["默认音量", "150", { default_volume: 1 }],
    ["默认音量", "35", { default_volume: 0.35 }],
    ["默认音量", "", { default_volume: 0 }],
  ])("stores %s typed as %j", async (label, typed, expected) => {
    await mount(settingRecord({ playback_defaults: { fade_in_ms: 300 } }));
    await type(field(label), typed);
    await until(() => stored()?.version === 2);
    expect(stored()?.playback_defaults).toEqual({ fade_in_ms: 300, ...expected });
  });

  it("keeps both fields when two are typed in quick succession", async () => {
    await mount(settingRecord({ playback_defaults: { crossfade_ms: 500 } }));
    for (const typed of ["1", "12", "120", "1200"]) await type(field("歌曲淡入"), typed);
    for (const typed of ["3", "34", "340", "3400"]) await type(field("歌曲淡出"), typed);
    await until(() => stored()?.version === 9);
    expect(stored()?.playback_defaults).toEqual({
      crossfade_ms: 500,
      fade_in_ms: 1200,
      fade_out_ms: 3400,
    });
  });

  it("shows the stored volume once the field loses focus", async () => {
    await mount();
    await type(field("默认音量"), "150");
    await until(() => stored() !== null);
    expect(field("默认音量").value).toBe("150");
    await act(async () =>
      field("默认音量").dispatchEvent(new FocusEvent("focusout", { bubbles: true })),
    );
    expect(field("默认音量").value).toBe("100");
    await type(field("新歌单默认循环") as never, "single_loop");
    await until(() => stored()?.version === 2);
    expect(stored()?.playback_defaults).toEqual({
      default_volume: 1,
      default_loop_mode: "single_loop",
    });
  });
});

describe("rebinding keys", () => {
  function row(action: string) {
    return host.querySelector(`[data-action="${action}"]`)!.closest(".settings-kv")!;
  }

  it("captures Ctrl+K after a lone Control, storing all twelve bindings", async () => {
    await mount();
    const globalSeen: string[] = [];
    const listener = (event: KeyboardEvent) => globalSeen.push(event.code);
    window.addEventListener("keydown", listener);
    try {
      await click(row("palette").querySelector("button")!);
      expect(host.querySelector(".warn-banner")?.textContent).toBe(
        "请按下「全局搜索 / 命令面板」的新快捷键（Esc 取消）",
      );
      const capturing = button("按键中…");
      expect(capturing.className).toContain("primary");
      capturing.focus();
      await press({ key: "Control", code: "ControlLeft", ctrlKey: true });
      expect(stored()).toBeNull();
      const input = document.createElement("input");
      document.body.append(input);
      await press({ key: "k", code: "KeyK", ctrlKey: true }, input);
      input.remove();
    } finally {
      window.removeEventListener("keydown", listener);
    }
    expect(globalSeen).toEqual([]);
    // A Space pressed next must not press the rebinding button again.
    expect(document.activeElement?.tagName).not.toBe("BUTTON");
    await until(() => stored() !== null);
    const shortcuts = stored()?.shortcuts ?? {};
    expect(Object.keys(shortcuts)).toHaveLength(12);
    expect(shortcuts.palette).toBe("Mod+KeyK");
    expect(shortcuts.play_pause).toBe("Space");
    expect(toast()).toEqual({ text: "已绑定 ⌘/Ctrl + K", kind: "ok" });
    expect(row("palette").querySelector(".settings-key")?.textContent).toBe("⌘/Ctrl + K");
    expect(host.querySelector(".warn-banner")).toBeNull();
  });

  it("tells of a captured key only once it is stored, and of a write that failed", async () => {
    await mount();
    const write = deferred();
    useAppStore.setState({ updateSetting: () => write.promise });
    await click(row("next").querySelector("button")!);
    await press({ key: "n", code: "KeyN" });
    expect(toast()).toBeNull();
    await act(async () => write.resolve());
    expect(toast()).toEqual({ text: "已绑定 N", kind: "ok" });

    useAppStore.setState({ updateSetting: () => Promise.reject(new Error("disk full")) });
    await click(row("next").querySelector("button")!);
    await press({ key: "m", code: "KeyM" });
    await eventually(() =>
      expect(toast()).toEqual({ text: "快捷键保存失败：disk full", kind: "err" }),
    );
  });

  it("says so when an imported scheme or a reset cannot be stored", async () => {
    await mount();
    act(() =>
      useAppStore.setState({ updateSetting: () => Promise.reject(new Error("disk full")) }),
    );
    await chooseFile(
      ".json",
      JSON.stringify({ kind: "orvane-hotkeys", shortcuts: { next: "KeyN" } }),
    );
    await eventually(() =>
      expect(toast()).toEqual({ text: "快捷键保存失败：disk full", kind: "err" }),
    );
    act(() => useAppStore.setState({ toast: null }));
    await click(button("恢复默认"));
    await eventually(() =>
      expect(toast()).toEqual({ text: "快捷键保存失败：disk full", kind: "err" }),
    );
  });

  it("ends the capture on Escape without writing, and lets keys through afterwards", async () => {
    await mount();
    await click(row("next").querySelector("button")!);
    await press({ key: "Escape", code: "Escape" });
    expect(stored()).toBeNull();
    expect(host.querySelector(".warn-banner")).toBeNull();
    const seen = vi.fn();
    window.addEventListener("keydown", seen);
    await press({ key: "n", code: "KeyN" });
    window.removeEventListener("keydown", seen);
    expect(seen).toHaveBeenCalledOnce();
    expect(stored()).toBeNull();
  });

  it("lets two actions share a key", async () => {
    await mount();
    await click(row("mute").querySelector("button")!);
    await press({ key: " ", code: "Space" });
    await until(() => stored() !== null);
    expect(row("mute").querySelector(".settings-key")?.textContent).toBe("空格");
    expect(row("play_pause").querySelector(".settings-key")?.textContent).toBe("空格");
  });

  it("exports only the stored bindings, imports a valid scheme and refuses others", async () => {
    await mount();
    await click(button("导出方案"));
    await eventually(() => expect(toast()).toEqual({ text: "快捷键方案已导出", kind: "ok" }));
    const [name, text, exts] = vi.mocked(saveText).mock.calls[0];
    expect(name).toMatch(/^快捷键方案-\d{4}-\d{2}-\d{2}\.json$/);
    expect(JSON.parse(text)).toEqual({ kind: "orvane-hotkeys", version: 1, shortcuts: {} });
    expect(exts).toEqual(["json"]);
    expect(toast()).toEqual({ text: "快捷键方案已导出", kind: "ok" });

    await chooseFile(
      ".json",
      JSON.stringify({ kind: "orvane-hotkeys", shortcuts: { next: "KeyN", x: 1 } }),
    );
    await until(() => toast()?.text === "快捷键方案已导入");
    expect(stored()?.shortcuts).toEqual({ next: "KeyN" });
    expect(toast()).toEqual({ text: "快捷键方案已导入", kind: "ok" });
    expect(row("next").querySelector(".settings-key")?.textContent).toBe("N");

    await chooseFile(".json", JSON.stringify({ kind: "other", shortcuts: { next: "KeyQ" } }));
    await eventually(() =>
      expect(toast()).toEqual({ text: "方案文件无效，请选择本应用导出的快捷键方案", kind: "err" }),
    );
    expect(stored()?.shortcuts).toEqual({ next: "KeyN" });

    await click(button("恢复默认"));
    await until(() => toast()?.text === "已恢复默认快捷键");
    expect(stored()?.shortcuts).toBeNull();
    expect(toast()).toEqual({ text: "已恢复默认快捷键", kind: "ok" });
    expect(row("next").querySelector(".settings-key")?.textContent).toBe("⌘/Ctrl + →");
  });

  it("gives no notice when the export was cancelled", async () => {
    vi.mocked(saveText).mockResolvedValueOnce("canceled");
    await mount();
    await click(button("导出方案"));
    await eventually(() => expect(saveText).toHaveBeenCalledOnce());
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(toast()).toBeNull();
  });
});

describe("presenter", () => {
  it("warns that WebHID is missing and keeps the explanation", async () => {
    await mount();
    await click(button("检测 USB 设备（WebHID）"));
    await eventually(() =>
      expect(toast()).toEqual({
        text: "当前浏览器不支持 WebHID；翻页器键盘模式（PageUp/PageDown）仍可直接使用",
        kind: "warn",
      }),
    );
    expect(host.textContent).toContain(
      "诺为司仪宝等无线翻页器即插即用：接收器插 USB 后以键盘模式工作",
    );
  });
});

describe("settings conflict copies", () => {
  const copyId = "set1__conflict_1700000000000";

  async function mountWithCopy() {
    await localdb.settings.put({
      ...settingRecord({ theme: "dark", skin: "rose", playback_defaults: { fade_in_ms: 900 } }),
      id: copyId,
      conflict: 1,
    });
    await mount(settingRecord({ skin: "azure" }));
    await act(async () => useAppStore.getState().reload());
  }

  it("lists a copy beside the settings in use, never in their place", async () => {
    await mountWithCopy();
    expect(useAppStore.getState().setting?.id).toBe("set1");
    const row = host.querySelector(`[data-copy="${copyId}"]`)!;
    expect(row.textContent).toContain("深色 · 玫瑰粉");
    expect(useAppStore.getState().conflictPlaces).toEqual([
      { view: "settings", label: "设置", count: 1 },
    ]);
  });

  it.each([
    { button: "采用", skin: "rose", fadeIn: 900 },
    { button: "删除", skin: "azure", fadeIn: undefined },
  ])("$button asks first, then settles the copy", async ({ button: text, skin, fadeIn }) => {
    await mountWithCopy();
    const confirm = vi.spyOn(DialogStore.getState(), "openConfirm").mockResolvedValue(true);
    await click(button(text));
    await until(() => useAppStore.getState().settingCopies.length === 0);
    expect(confirm).toHaveBeenCalledOnce();
    expect(await localdb.settings.get(copyId)).toBeUndefined();
    expect(stored()?.skin).toBe(skin);
    expect(stored()?.playback_defaults?.fade_in_ms).toBe(fadeIn);
    expect(host.querySelector(`[data-copy]`)).toBeNull();
  });
});
