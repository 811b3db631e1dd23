import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLocalDb, localdb, setMeta } from "../../data/localdb";
import { installFakeFetch, fail, ok, type FakeCall } from "../../test/fakeFetch";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { VersionSection } from "./VersionSection";
import { eventually } from "../../test/eventually";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const pristine = useAppStore.getState();
let root: Root;
let host: HTMLElement;

async function mount() {
  useAppStore.setState({ ...pristine, ...initialAppData(), logged: true, booted: true });
  ({ host, root } = attachRoot());
  await act(async () => root.render(<VersionSection />));
}

function button(text: string): HTMLButtonElement {
  const found = [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

async function click(element: Element) {
  await act(async () => (element as HTMLElement).click());
}

const toast = () => useAppStore.getState().toast;
const downloadLink = () => host.querySelector("a") as HTMLAnchorElement | null;

beforeEach(async () => {
  localStorage.clear();
  await clearLocalDb();
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.unstubAllGlobals();
});

describe("update check", () => {
  const update = (over: Record<string, unknown>) =>
    ok({ force: false, latest: "2.0.0", url: "https://x.example/2.0.exe", notes: "", ...over });

  it("asks as the web build with the stored version and offers an https or http download", async () => {
    let calls: FakeCall[] = installFakeFetch(() => update({ update_available: true }));
    await mount();
    await eventually(() => expect(host.textContent).toContain("Web 预览版 v1.0.0"));
    await click(button("检查更新"));
    await eventually(() =>
      expect(toast()).toEqual({ text: "发现新版本 v2.0.0，可前往下载", kind: "ok" }),
    );
    const query = new URL(calls[0].url).searchParams;
    expect([query.get("platform"), query.get("version")]).toEqual(["web", "1.0.0"]);
    expect(downloadLink()?.textContent).toBe("下载 v2.0.0");
    expect(downloadLink()?.getAttribute("href")).toBe("https://x.example/2.0.exe");
    expect(downloadLink()?.target).toBe("_blank");

    calls = installFakeFetch(() => update({ update_available: true, url: "javascript:alert(1)" }));
    await click(button("检查更新"));
    await eventually(() => expect(calls).toHaveLength(1));
    await eventually(() => expect(downloadLink()).toBeNull());
  });

  it("says the version is current, and keeps the last result when the check fails", async () => {
    localStorage.setItem("pl_app_version", "1.4.2");
    installFakeFetch(() => update({ update_available: true, url: "http://x.example/2.0.exe" }));
    await mount();
    await click(button("检查更新"));
    await eventually(() =>
      expect(downloadLink()?.getAttribute("href")).toBe("http://x.example/2.0.exe"),
    );

    installFakeFetch(() => fail(503, 50300, "维护中"));
    await click(button("检查更新"));
    await eventually(() =>
      expect(toast()).toEqual({ text: "检查更新失败：服务不可达", kind: "err" }),
    );
    expect(downloadLink()).not.toBeNull();

    installFakeFetch(() => update({ update_available: false }));
    await click(button("检查更新"));
    await eventually(() =>
      expect(toast()).toEqual({ text: "当前已是最新版本（v1.4.2）", kind: "ok" }),
    );
    expect(downloadLink()).toBeNull();
  });
});

describe("crash records", () => {
  const entries = [
    { t: 2, m: "TypeError: x is undefined" },
    { t: 1, m: "未处理的 Promise 拒绝: boom" },
  ];

  it("uploads the records unchanged and deletes them once sent", async () => {
    await setMeta("crash_log", entries);
    const calls = installFakeFetch(() => ok(null));
    await mount();
    await eventually(() => expect(host.textContent).toContain("本机有 2 条记录"));
    await click(button("上传 2 条记录"));
    await eventually(() => expect(host.textContent).toContain("暂无记录"));
    expect(calls[0].body).toMatchObject({ items: entries, app_version: "1.0.0", platform: "web" });
    expect(toast()).toEqual({ text: "已上传 2 条诊断记录并清除本机副本", kind: "ok" });
    expect(await localdb.meta.get("crash_log")).toBeUndefined();
    expect(button("上传 0 条记录").disabled).toBe(true);
  });

  it("keeps the records when the upload fails", async () => {
    await setMeta("crash_log", entries);
    installFakeFetch(() => fail(502, 50200));
    await mount();
    await eventually(() => expect(host.textContent).toContain("本机有 2 条记录"));
    await click(button("上传 2 条记录"));
    await eventually(() => expect(toast()).toEqual({ text: "上传失败：服务不可达", kind: "err" }));
    expect(await localdb.meta.get("crash_log")).toEqual({ key: "crash_log", value: entries });
    expect(host.textContent).toContain("本机有 2 条记录");
    await click(button("清除"));
    await eventually(() => expect(toast()).toEqual({ text: "已清除诊断记录", kind: "ok" }));
    expect(await localdb.meta.get("crash_log")).toBeUndefined();
  });

  it("switches crash recording off and on again", async () => {
    installFakeFetch(() => ok(null));
    await mount();
    await click(button("已开启"));
    await eventually(() => expect(useAppStore.getState().setting?.crash_report).toBe(false));
    await click(button("已关闭"));
    await eventually(() => expect(useAppStore.getState().setting?.crash_report).toBe(true));
  });
});
