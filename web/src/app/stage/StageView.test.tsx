import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Rundown, RundownItem, Script, Song } from "../../data/records";

const fake = vi.hoisted(() => ({ api: { aiConfigGet: vi.fn(), aiGenerate: vi.fn() } }));
vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../store/appStore", () => import("../store/testSupport/fakeStore"));

import { typeInto } from "../../test/typeInto";
import { resetFakeStore, setFakeStore, useAppStore } from "../store/testSupport/fakeStore";
import { script, song } from "../store/testSupport/records";
import { StageView } from "./StageView";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const rundown = (id: string, created_at: number): Rundown => ({
  id,
  name: "流程" + id,
  event_id: null,
  is_template: 0,
  version: 1,
  created_at,
  updated_at: created_at,
  deleted_at: null,
});

const item = (id: string, sort_order: number, extra: Partial<RundownItem> = {}): RundownItem => ({
  id,
  rundown_id: "r1",
  title: "环节" + id,
  sort_order,
  version: 1,
  ...extra,
});

const ITEMS = [
  item("a", 0, { linked_song_id: "s1", memo: "戒指在伴郎处", linked_script_id: "t1" }),
  item("b", 1, { linked_song_id: "s2" }),
  item("c", 2, { notes: "准备茶盏" }),
  item("x", 0, { rundown_id: "r2" }),
];

let root: Root;
let host: HTMLElement;
const store = () => useAppStore.getState();

const rows = () => [...host.querySelectorAll<HTMLElement>(".stage-row")];
const row = (id: string) => host.querySelector<HTMLElement>(`[data-drag-id="${id}"]`)!;
const button = (text: string, within: ParentNode = host) =>
  [...within.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const memoField = () => host.querySelector<HTMLTextAreaElement>(".stage-memo-field")!;
const progress = () => host.querySelector(".stage-progress-text")!.textContent;
const click = (el: HTMLElement) => act(async () => el.click());
const wait = (ms: number) => act(async () => vi.advanceTimersByTime(ms));

function state(extra: object = {}) {
  return {
    rundowns: [rundown("r1", 1), rundown("r2", 2)],
    rundownItems: ITEMS,
    songs: [song("s1", "p1", 0), song("s2", "p1", 1)] as Song[],
    scripts: [script("t1", { title: "开场词", content: "各位来宾" })] as Script[],
    playlists: [],
    currentSongId: null,
    playing: false,
    playSong: vi.fn(async () => {}),
    togglePlay: vi.fn(async () => {}),
    updateRundownItem: vi.fn(async () => {}),
    updateScript: vi.fn(async () => {}),
    createScript: vi.fn(async () => "t-new"),
    applyRundownTemplate: vi.fn(async () => {}),
    deleteRundown: vi.fn(async () => {}),
    addRundownItem: vi.fn(async () => {}),
    deleteRundownItem: vi.fn(async () => {}),
    reload: vi.fn(async () => {}),
    notify: vi.fn(),
    ...extra,
  };
}

async function mount(extra: object = {}) {
  resetFakeStore(state(extra));
  await act(async () => root.render(<StageView />));
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  fake.api.aiConfigGet.mockReset().mockRejectedValue(new Error("offline"));
  fake.api.aiGenerate.mockReset();
  ({ host, root } = attachRoot());
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe("live use", () => {
  it("without run-downs offers only the template picker", async () => {
    await mount({ rundowns: [{ ...rundown("r1", 1), deleted_at: 3 }] });
    expect(host.textContent).toBe("还没有流程单从模板新增");
  });

  it("a click makes the item current and starts its song once", async () => {
    await mount();
    expect(rows().map((r) => r.querySelector(".stage-index")!.textContent)).toEqual([
      "01",
      "02",
      "03",
    ]);
    await click(row("a"));
    expect(store().playSong).toHaveBeenCalledExactlyOnceWith(store().songs[0]);
    expect(host.querySelector(".stage-current-title")!.textContent).toBe("环节a");
    expect(host.querySelector(".stage-next")!.textContent).toContain("环节b");

    await act(async () => setFakeStore({ currentSongId: "s1", playing: false }));
    await click(row("a"));
    expect(store().playSong).toHaveBeenCalledOnce();
    expect(store().togglePlay).not.toHaveBeenCalled();
  });

  it("done marks count in the progress, leave the current item and clear on a tab switch", async () => {
    await mount();
    await click(row("c"));
    expect(progress()).toBe("0/3 环节 · 0%");
    await click(row("a").querySelector<HTMLElement>('[title="标记完成"]')!);
    expect(progress()).toBe("1/3 环节 · 33%");
    expect(row("a").classList.contains("done")).toBe(true);
    expect(host.querySelector(".stage-current-title")!.textContent).toBe("环节c");

    await click(button("流程r2"));
    expect(progress()).toBe("0/1 环节 · 0%");
    await click(button("流程r1"));
    expect(progress()).toBe("0/3 环节 · 0%");
    expect(host.textContent).toContain("点击左侧环节开始执行");
  });

  it("items and run-downs removed by synchronisation leave no current item and no selection", async () => {
    await mount();
    await click(row("b"));
    await act(async () => setFakeStore({ rundownItems: ITEMS.filter((i) => i.id !== "b") }));
    expect(host.textContent).toContain("点击左侧环节开始执行");
    await click(button("流程r2"));
    await act(async () => setFakeStore({ rundowns: [rundown("r1", 1)] }));
    expect(host.querySelector(".stage-tab.active")!.textContent).toBe("流程r1");
    expect(rows()).toHaveLength(2);
  });
});

describe("memo autosave", () => {
  it("saves 600 ms after the last keystroke and shows 保存中… until then", async () => {
    await mount();
    await click(row("b"));
    await typeInto(memoField(), "灯");
    expect(host.textContent).toContain("保存中…");
    await wait(300);
    await typeInto(memoField(), "灯光");
    await wait(599);
    expect(store().updateRundownItem).not.toHaveBeenCalled();
    await wait(1);
    expect(store().updateRundownItem).toHaveBeenCalledExactlyOnceWith("b", { memo: "灯光" });
    expect(host.textContent).not.toContain("保存中…");
  });

  it("switching items within 600 ms saves to the item it was typed for", async () => {
    await mount();
    await click(row("b"));
    await typeInto(memoField(), "给 b 的");
    await click(row("a"));
    expect(store().updateRundownItem).toHaveBeenCalledExactlyOnceWith("b", { memo: "给 b 的" });
    expect(memoField().value).toBe("戒指在伴郎处");
  });

  it("leaving the view within 600 ms saves the memo", async () => {
    await mount();
    await click(row("c"));
    await typeInto(memoField(), "最后一句");
    act(() => root.unmount());
    expect(store().updateRundownItem).toHaveBeenCalledExactlyOnceWith("c", { memo: "最后一句" });
    root = createRoot(host);
  });
});

describe("edit mode", () => {
  async function edit() {
    await mount();
    await click(button("编辑"));
  }
  const scriptField = () => host.querySelector<HTMLTextAreaElement>(".stage-script-field")!;

  it("makes the first item current without starting its song", async () => {
    await edit();
    expect(host.querySelector(".stage-current-title")!.textContent).toBe("环节a");
    expect(store().playSong).not.toHaveBeenCalled();
    expect(scriptField().value).toBe("各位来宾");
  });

  it("typing the script back to the stored text cancels the pending save", async () => {
    await edit();
    await typeInto(scriptField(), "各位来宾们");
    await typeInto(scriptField(), "各位来宾");
    await wait(2000);
    expect(store().updateScript).not.toHaveBeenCalled();
  });

  it("an AI reply replaces the script at once and an older pending save never follows", async () => {
    fake.api.aiGenerate.mockResolvedValue({ text: "AI 写的开场" });
    await edit();
    await typeInto(scriptField(), "手打的一半");
    await click(button("AI"));
    const input = host.querySelector<HTMLTextAreaElement>(".ai-input")!;
    await typeInto(input, "开场白");
    await click(button("发送"));
    await click(button("填入台词", host.querySelector(".ai-panel")!));
    expect(store().updateScript).toHaveBeenCalledExactlyOnceWith("t1", { content: "AI 写的开场" });
    await wait(2000);
    expect(store().updateScript).toHaveBeenCalledOnce();
    expect(store().notify).toHaveBeenCalledWith("已填入台词正文（自动保存）", "ok");
  });

  it("a title field keeps every typed character while reloads bring older values", async () => {
    await edit();
    const title = row("a").querySelector<HTMLInputElement>(".stage-title-field")!;
    await act(async () => title.focus());
    await typeInto(title, "环节a1");
    await typeInto(title, "环节a12");
    // The reload of the first write lands after the second keystroke.
    await act(async () =>
      setFakeStore({
        rundownItems: ITEMS.map((i) => (i.id === "a" ? { ...i, title: "环节a1" } : i)),
      }),
    );
    expect(title.value).toBe("环节a12");
    expect(store().updateRundownItem).toHaveBeenLastCalledWith("a", { title: "环节a12" });
  });

  it("clearing the duration and the owner writes null so the change reaches other devices", async () => {
    await edit();
    const fields = row("a").querySelectorAll<HTMLInputElement>(".stage-row-sub input");
    await typeInto(fields[0], "5");
    await typeInto(fields[0], "");
    await typeInto(fields[1], "司仪");
    await typeInto(fields[1], "");
    expect(vi.mocked(store().updateRundownItem).mock.calls).toEqual([
      ["a", { duration_min: 5 }],
      ["a", { duration_min: null }],
      ["a", { owner: "司仪" }],
      ["a", { owner: null }],
    ]);
  });

  it("writing by hand links a new script named after the item", async () => {
    await edit();
    await click(row("c"));
    await click(button("手写"));
    expect(store().createScript).toHaveBeenCalledExactlyOnceWith({
      title: "环节c 台词",
      content: "",
      category_id: null,
    });
    expect(store().updateRundownItem).toHaveBeenCalledExactlyOnceWith("c", {
      linked_script_id: "t-new",
    });
  });
});
