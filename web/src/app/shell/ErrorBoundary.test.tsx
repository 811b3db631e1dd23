import "fake-indexeddb/auto";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({ broken: true }));
vi.mock("../settings/SettingsView", () => ({
  SettingsView: () => {
    if (fake.broken) throw new Error("设置行的 theme 不是文字");
    return <div className="settings-ok">设置</div>;
  },
}));

import { clearLocalDb, getMeta } from "../../data/localdb";
import { eventually } from "../../test/eventually";
import { attachRoot, detachRoot, type PageRoot } from "../../test/pageRoot";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { ErrorBoundary } from "./ErrorBoundary";
import { ViewHost } from "./ViewHost";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let page: PageRoot;

function Frame() {
  const view = useAppStore((s) => s.view);
  return (
    <div>
      <nav className="side-brand">侧栏</nav>
      <ViewHost view={view} />
    </div>
  );
}

async function waitFor<T>(read: () => T | null | undefined): Promise<T> {
  let value: T | null | undefined;
  await eventually(() => {
    value = read();
    if (!value) throw new Error("not there yet");
  });
  return value as T;
}

beforeEach(async () => {
  await clearLocalDb();
  fake.broken = true;
  useAppStore.setState({ ...initialAppData(), view: "settings" });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  page = attachRoot();
});
afterEach(async () => {
  await detachRoot(page);
  vi.restoreAllMocks();
});

describe("a render failure", () => {
  it("in one view shows what failed inside the frame, which keeps working", async () => {
    await act(async () => page.root.render(<Frame />));
    const alert = await waitFor(() => page.host.querySelector('[role="alert"]'));
    expect(alert.textContent).toContain("这个页面出错了，其他功能仍可使用");
    expect(alert.textContent).toContain("设置行的 theme 不是文字");
    expect(page.host.querySelector(".side-brand")?.textContent).toBe("侧栏");

    // Retrying after the cause is gone shows the view again.
    fake.broken = false;
    const retry = [...page.host.querySelectorAll("button")].find((b) => b.textContent === "重试");
    await act(async () => retry!.click());
    expect((await waitFor(() => page.host.querySelector(".settings-ok"))).textContent).toBe("设置");
  });

  it("is recorded in the crash log", async () => {
    await act(async () => page.root.render(<Frame />));
    await waitFor(() => page.host.querySelector('[role="alert"]'));
    await eventually(async () => {
      const entries = await getMeta<{ m: string }[]>("crash_log", []);
      expect(entries[0]?.m).toContain("设置行的 theme 不是文字");
    });
  });

  it("of the whole page offers a reload and the settings view instead of an empty window", async () => {
    const Boom = () => {
      throw new Error("playlist name is an object");
    };
    await act(async () =>
      page.root.render(
        <ErrorBoundary scope="frame">
          <Boom />
        </ErrorBoundary>,
      ),
    );
    const alert = page.host.querySelector('[role="alert"]')!;
    expect(alert.textContent).toContain("Lumaro 遇到错误，界面无法显示");
    expect([...alert.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "重新加载",
      "前往设置",
    ]);
  });
});
