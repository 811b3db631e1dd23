import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Script } from "../../data/records";
import { script as record } from "../store/testSupport/records";

const fake = vi.hoisted(() => {
  const state = {
    scripts: [] as Script[],
    categories: [] as { id: string; name: string; sort_order: number; version: number }[],
    createScript: vi.fn(),
    updateScript: vi.fn(),
    deleteScript: vi.fn(),
    notify: vi.fn(),
  };
  const listeners = new Set<() => void>();
  return { state, listeners, api: { aiConfigGet: vi.fn(), aiGenerate: vi.fn() } };
});
vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../store/appStore", async () => {
  const { useSyncExternalStore } = await import("react");
  const subscribe = (l: () => void) => {
    fake.listeners.add(l);
    return () => fake.listeners.delete(l);
  };
  const useAppStore = (pick: (s: typeof fake.state) => unknown) =>
    useSyncExternalStore(subscribe, () => pick(fake.state));
  useAppStore.getState = () => fake.state;
  return { useAppStore };
});

import { ScriptsView } from "./ScriptsView";

const script = (id: string, extra: Partial<Script> = {}) =>
  record(id, { content: `${id} body`, word_count: 6, ...extra });

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// happy-dom lays nothing out; give the list a viewport so its visible cards render.
beforeAll(() => {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(300);
});

async function setScripts(scripts: Script[]) {
  await act(async () => {
    fake.state = { ...fake.state, scripts };
    fake.listeners.forEach((l) => l());
  });
}

let root: Root;
let host: HTMLElement;

const body = () => host.querySelector<HTMLTextAreaElement>('textarea[aria-label="正文"]')!;
const button = (text: string) =>
  [...host.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;

async function select(id: string) {
  await act(async () => host.querySelector<HTMLElement>(`[data-script-id="${id}"]`)!.click());
}

async function typeBody(value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(body(), value);
    body().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(async () => {
  vi.useFakeTimers();
  fake.state.createScript = vi.fn(async () => "new-id");
  fake.state.updateScript = vi.fn(async () => {});
  fake.state.deleteScript = vi.fn(async () => {});
  fake.state.notify = vi.fn();
  fake.api.aiConfigGet.mockReset().mockRejectedValue(new Error("offline"));
  fake.state.scripts = [script("a"), script("b")];
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<ScriptsView />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe("ScriptsView autosave", () => {
  it("saves 600 ms after the last keystroke, with title and body", async () => {
    await select("a");
    expect(body().value).toBe("a body");
    await typeBody("a body 1");
    await act(async () => vi.advanceTimersByTime(300));
    await typeBody("a body 12");
    await act(async () => vi.advanceTimersByTime(599));
    expect(fake.state.updateScript).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(fake.state.updateScript).toHaveBeenCalledExactlyOnceWith("a", {
      title: "a",
      content: "a body 12",
    });
  });

  it("selecting another script within 600 ms saves the text to the first one", async () => {
    await select("a");
    await typeBody("typed for a");
    await select("b");
    expect(fake.state.updateScript).toHaveBeenCalledExactlyOnceWith("a", {
      title: "a",
      content: "typed for a",
    });
    expect(body().value).toBe("b body");
  });

  it("leaving the view within 600 ms saves the text", async () => {
    await select("a");
    await typeBody("last words");
    act(() => root.unmount());
    expect(fake.state.updateScript).toHaveBeenCalledExactlyOnceWith("a", {
      title: "a",
      content: "last words",
    });
    root = createRoot(host);
  });

  it("typing back to the stored text leaves nothing to save", async () => {
    await select("a");
    await typeBody("a body!");
    await typeBody("a body");
    await act(async () => vi.advanceTimersByTime(2000));
    expect(fake.state.updateScript).not.toHaveBeenCalled();
  });

  it("deleting the selected script while typing does not write the text back", async () => {
    await select("a");
    await typeBody("doomed");
    await act(async () => button("删除").click());
    await act(async () => vi.advanceTimersByTime(2000));
    expect(fake.state.deleteScript).toHaveBeenCalledExactlyOnceWith("a");
    expect(fake.state.updateScript).not.toHaveBeenCalled();
    expect(host.textContent).toContain("选择左侧台词查看，或新建一篇");
  });

  it("a script removed by synchronisation leaves no selection and keeps its text saved", async () => {
    await select("a");
    await typeBody("typed before the pull");
    await setScripts([script("b")]);
    expect(host.textContent).toContain("选择左侧台词查看，或新建一篇");
    expect(fake.state.updateScript).toHaveBeenCalledExactlyOnceWith("a", {
      title: "a",
      content: "typed before the pull",
    });
  });
});

describe("ScriptsView list", () => {
  it("marks conflict copies and toggles a favourite without selecting", async () => {
    await setScripts([script("a", { conflict: 1, is_favorite: 1 }), script("b")]);
    const card = host.querySelector<HTMLElement>('[data-script-id="a"]')!;
    expect(card.textContent).toContain("冲突副本");
    await act(async () => card.querySelector<HTMLButtonElement>('[title="取消收藏"]')!.click());
    expect(fake.state.updateScript).toHaveBeenCalledExactlyOnceWith("a", { is_favorite: 0 });
    expect(host.textContent).toContain("选择左侧台词查看，或新建一篇");
  });

  it("names the search text when nothing matches", async () => {
    const search = host.querySelector<HTMLInputElement>('input[placeholder="搜索标题 / 正文…"]')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    await act(async () => {
      setter.call(search, "婚礼");
      search.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(host.textContent).toContain("没有匹配「婚礼」的台词");
  });
});
