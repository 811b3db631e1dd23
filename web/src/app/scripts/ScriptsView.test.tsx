import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { Script } from "../../data/records";
import { resetFakeStore, setFakeStore, useAppStore } from "../store/testSupport/fakeStore";
import { script as record } from "../store/testSupport/records";

const fake = vi.hoisted(() => ({ api: { aiConfigGet: vi.fn(), aiGenerate: vi.fn() } }));
vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../store/appStore", () => import("../store/testSupport/fakeStore"));

import { typeInto } from "../../test/typeInto";
import { ScriptsView } from "./ScriptsView";
import { attachRoot } from "../../test/pageRoot";

const script = (id: string, extra: Partial<Script> = {}) =>
  record(id, { content: `${id} body`, word_count: 6, ...extra });

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// happy-dom lays nothing out; give the list a viewport so its visible cards render.
beforeAll(() => {
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(600);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(300);
});

const store = () => useAppStore.getState();

async function setScripts(scripts: Script[]) {
  await act(async () => setFakeStore({ scripts }));
}

let root: Root;
let host: HTMLElement;

const body = () => host.querySelector<HTMLTextAreaElement>('textarea[aria-label="正文"]')!;
const button = (text: string) =>
  [...host.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;

async function select(id: string) {
  await act(async () => host.querySelector<HTMLElement>(`[data-script-id="${id}"]`)!.click());
}

const typeBody = (value: string) => typeInto(body(), value);

beforeEach(async () => {
  vi.useFakeTimers();
  resetFakeStore({
    scripts: [script("a"), script("b")],
    categories: [],
    createScript: vi.fn(async () => "new-id"),
    updateScript: vi.fn(async () => {}),
    deleteScript: vi.fn(async () => {}),
    notify: vi.fn(),
  });
  fake.api.aiConfigGet.mockReset().mockRejectedValue(new Error("offline"));
  ({ host, root } = attachRoot());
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
    expect(store().updateScript).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(store().updateScript).toHaveBeenCalledExactlyOnceWith("a", {
      title: "a",
      content: "a body 12",
    });
  });

  it("selecting another script within 600 ms saves the text to the first one", async () => {
    await select("a");
    await typeBody("typed for a");
    await select("b");
    expect(store().updateScript).toHaveBeenCalledExactlyOnceWith("a", {
      title: "a",
      content: "typed for a",
    });
    expect(body().value).toBe("b body");
  });

  it("leaving the view within 600 ms saves the text", async () => {
    await select("a");
    await typeBody("last words");
    act(() => root.unmount());
    expect(store().updateScript).toHaveBeenCalledExactlyOnceWith("a", {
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
    expect(store().updateScript).not.toHaveBeenCalled();
  });

  it("deleting the selected script while typing does not write the text back", async () => {
    await select("a");
    await typeBody("doomed");
    await act(async () => button("删除").click());
    await act(async () => vi.advanceTimersByTime(2000));
    expect(store().deleteScript).toHaveBeenCalledExactlyOnceWith("a");
    expect(store().updateScript).not.toHaveBeenCalled();
    expect(host.textContent).toContain("选择左侧台词查看，或新建一篇");
  });

  it("a script removed by synchronisation leaves no selection and keeps its text saved", async () => {
    await select("a");
    await typeBody("typed before the pull");
    await setScripts([script("b")]);
    expect(host.textContent).toContain("选择左侧台词查看，或新建一篇");
    expect(store().updateScript).toHaveBeenCalledExactlyOnceWith("a", {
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
    expect(store().updateScript).toHaveBeenCalledExactlyOnceWith("a", { is_favorite: 0 });
    expect(host.textContent).toContain("选择左侧台词查看，或新建一篇");
  });

  it("names the search text when nothing matches", async () => {
    const search = host.querySelector<HTMLInputElement>('input[placeholder="搜索标题 / 正文…"]')!;
    await typeInto(search, "婚礼");
    expect(host.textContent).toContain("没有匹配「婚礼」的台词");
  });

  it("puts an AI reply at the caret of the open script, keeping what was written", async () => {
    fake.api.aiGenerate.mockResolvedValue({ text: "【AI】" });
    await select("a");
    await typeBody("开场：来宾好");
    body().setSelectionRange(3, 3);
    await act(async () => button("AI 写台词").click());
    const input = host.querySelector<HTMLTextAreaElement>(".ai-input")!;
    await typeInto(input, "写一段");
    await act(async () => button("发送").click());
    await act(async () => button("填入台词框").click());
    expect(body().value).toBe("开场：【AI】来宾好");
    await act(async () => vi.advanceTimersByTime(600));
    expect(store().updateScript).toHaveBeenLastCalledWith("a", {
      title: "a",
      content: "开场：【AI】来宾好",
    });
  });
});
