import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localdb } from "../../data/localdb";
import type { WeddingEvent } from "../../data/records";
import { DialogStore } from "../dialogs/dialogStore";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { todayStr } from "../store/todayStr";
import { ScheduleView } from "./ScheduleView";
import { weddingEvent } from "./testSupport/events";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Tests replace store actions; each mount starts from the real ones.
const pristine = useAppStore.getState();
let root: Root;
let host: HTMLElement;
const today = todayStr();

async function mount(events: WeddingEvent[], extra: Record<string, unknown> = {}) {
  await localdb.events.bulkPut(events);
  useAppStore.setState({
    ...pristine,
    ...initialAppData(),
    logged: true,
    booted: true,
    events,
    ...extra,
  });
  ({ host, root } = attachRoot());
  await act(async () => root.render(<ScheduleView />));
}

function button(text: string, within: ParentNode = host): HTMLButtonElement {
  const found = [...within.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
  if (!found) throw new Error(`no button ${text}`);
  return found;
}

async function click(element: Element) {
  await act(async () => {
    (element as HTMLElement).click();
  });
}

async function openHistory() {
  await click(host.querySelector(".history-head")!);
  await settle();
}

async function until(check: () => boolean) {
  for (let i = 0; i < 100 && !check(); i++) await settle();
  expect(check()).toBe(true);
}

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 20));
  });
}

// The page has no layout here; the history's virtual list needs a viewport to draw rows in.
for (const [name, size] of [
  ["clientHeight", 360],
  ["clientWidth", 600],
] as const) {
  Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => size });
}

beforeEach(async () => {
  await localdb.events.clear();
  await localdb.opQueue.clear();
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

describe("ScheduleView", () => {
  it("lists three events of a busy day, counts the rest and opens a clicked entry", async () => {
    const busy = ["a", "b", "c", "d", "e"].map((id) => weddingEvent(id, { event_date: today }));
    await mount(busy);
    const cell = host.querySelector(`.cal-cell[data-date="${today}"]`)!;
    expect(cell.classList.contains("clash")).toBe(true);
    expect(cell.querySelector(".cal-clash")?.textContent).toBe("撞档");
    expect([...cell.querySelectorAll(".cal-entry")].map((e) => e.textContent)).toEqual([
      "晚a",
      "晚b",
      "晚c",
    ]);
    expect(cell.querySelector(".cal-more")?.textContent).toBe("+2 场");
    await click(cell.querySelector(".cal-entry")!);
    expect(useAppStore.getState()).toMatchObject({ view: "event", activeEventId: "a" });
    expect(host.querySelector(".event-editor")).toBeNull();
  });

  it("lists a busy day's hidden bookings from its +n 场 and opens one, never a new booking", async () => {
    const busy = ["a", "b", "c", "d", "e"].map((id) => weddingEvent(id, { event_date: today }));
    await mount(busy);
    const cell = host.querySelector(`.cal-cell[data-date="${today}"]`)!;
    await click(cell.querySelector(".cal-more")!);
    expect(host.querySelector(".event-editor")).toBeNull();
    const hidden = host.querySelector(`.cal-more-list[data-date="${today}"]`)!;
    expect([...hidden.querySelectorAll(".cal-entry")].map((e) => e.textContent)).toEqual([
      "晚d",
      "晚e",
    ]);
    await click(hidden.querySelector(".cal-entry:last-child")!);
    expect(useAppStore.getState()).toMatchObject({ view: "event", activeEventId: "e" });
    expect(host.querySelector(".event-editor")).toBeNull();
  });

  it("opens the editor for a new event on a clicked day of the month", async () => {
    await mount([]);
    const cell = host.querySelector(`.cal-cell[data-date="${today}"]`)!;
    await click(cell);
    const date = host.querySelector<HTMLInputElement>('.event-editor input[type="date"]')!;
    expect(date.value).toBe(today);
    expect(host.querySelector(".event-editor .dlg-title")?.textContent).toBe("新建档期");
    await click(button("取消"));
    expect(host.querySelector(".event-editor")).toBeNull();
  });

  it.each([
    ["a visible event", "e1", true],
    ["a deleted event", "gone", false],
  ])("hands %s over to the editor once", async (_name, id, opens) => {
    await mount([weddingEvent("e1"), weddingEvent("gone", { deleted_at: 2 })], {
      editingEventId: id,
    });
    expect(useAppStore.getState().editingEventId).toBeNull();
    expect(host.querySelector(".event-editor") !== null).toBe(opens);
  });

  it("archives a finished event and tells so only after the write", async () => {
    const done = weddingEvent("d1", { title: "陈林", status: "done" });
    await mount([done]);
    await openHistory();
    await click(button("归档"));
    await until(() => useAppStore.getState().toast !== null);
    const stored = await localdb.events.get("d1");
    expect(stored?.archived_at).toBeGreaterThan(0);
    expect(useAppStore.getState().toast).toEqual({
      text: "「陈林」已归档（仍可在此检索）",
      kind: "ok",
    });
    expect(host.querySelector(".history-archived")?.textContent).toBe("（已归档 1 场）");
  });

  it("shows an error and reads the lists again when archiving fails", async () => {
    const done = weddingEvent("d1", { title: "陈林", status: "done" });
    await mount([done]);
    const reload = vi.fn(async () => undefined);
    useAppStore.setState({
      updateEvent: vi.fn(async () => {
        throw new Error("磁盘已满");
      }),
      reload,
    });
    await openHistory();
    await click(button("归档"));
    await until(() => useAppStore.getState().toast !== null);
    expect(useAppStore.getState().toast).toEqual({ text: "归档失败：磁盘已满", kind: "err" });
    expect(reload).toHaveBeenCalled();
  });

  it("deletes a history event only after confirmation", async () => {
    await mount([weddingEvent("d1", { title: "陈林", status: "canceled" })]);
    await openHistory();
    const confirm = vi.spyOn(DialogStore.getState(), "openConfirm");
    confirm.mockResolvedValueOnce(false).mockResolvedValueOnce(true);
    await click(host.querySelector('[aria-label="删除档期"]')!);
    await settle();
    expect(await localdb.events.get("d1")).toBeDefined();
    await click(host.querySelector('[aria-label="删除档期"]')!);
    await until(() => useAppStore.getState().events.length === 0);
    expect(confirm).toHaveBeenLastCalledWith({
      title: "删除档期",
      message: "删除档期「陈林」？删除后将无法恢复。",
      confirmText: "删除",
      danger: true,
    });
    expect(await localdb.events.get("d1")).toBeUndefined();
  });
});
