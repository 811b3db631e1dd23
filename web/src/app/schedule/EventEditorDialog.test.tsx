import "fake-indexeddb/auto";
import { act } from "react";
import { eventually } from "../../test/eventually";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { localdb } from "../../data/localdb";
import type { WeddingEvent } from "../../data/records";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { EventEditorDialog } from "./EventEditorDialog";
import { weddingEvent } from "./testSupport/events";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Tests replace store actions; each mount starts from the real ones.
const pristine = useAppStore.getState();
let root: Root;
let host: HTMLElement;
let onClose: ReturnType<typeof vi.fn<() => void>>;

async function mount(eventId: string | null, events: WeddingEvent[], defaultDate?: string) {
  await localdb.events.bulkPut(events);
  useAppStore.setState({ ...pristine, ...initialAppData(), logged: true, events });
  const s = useAppStore.getState();
  onClose = vi.fn<() => void>();
  ({ host, root } = attachRoot());
  await act(async () =>
    root.render(
      <EventEditorDialog
        eventId={eventId}
        defaultDate={defaultDate}
        onClose={onClose}
        create={(f) => useAppStore.getState().createEvent(f)}
        update={(id, p) => useAppStore.getState().updateEvent(id, p)}
        remove={s.deleteEvent}
      />,
    ),
  );
}

function field(label: string): HTMLInputElement {
  const labels = [...host.querySelectorAll("label")];
  const found = labels.find((l) => l.querySelector(".dlg-label")?.textContent === label);
  return found!.querySelector("input, textarea, select") as HTMLInputElement;
}

// React tracks the value it last set; typing must go through the native setter.
async function type(label: string, value: string) {
  const input = field(label);
  const proto = Object.getPrototypeOf(input) as object;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

async function save() {
  const button = [...host.querySelectorAll("button")].find((b) => b.textContent === "保存")!;
  await act(async () => button.click());
  await eventually(() => expect(onClose).toHaveBeenCalled());
}

beforeEach(async () => {
  await localdb.events.clear();
  await localdb.opQueue.clear();
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("EventEditorDialog", () => {
  it("creates an untouched new event with the store's defaults on the proposed day", async () => {
    await mount(null, [], "2026-09-09");
    await type("时间", "");
    await save();
    expect(onClose).toHaveBeenCalled();
    const [created] = await localdb.events.toArray();
    expect(created).toMatchObject({
      title: "新建档期",
      event_date: "2026-09-09",
      event_time: "11:58",
      status: "pending",
      session_type: "dinner",
    });
  });

  it("writes only the fields typed into, keeping a change that synchronisation made meanwhile", async () => {
    const stored = weddingEvent("e1", {
      title: "陈林婚礼",
      custom_fields: { 乐队: "来自同步" },
    });
    await mount("e1", [stored]);
    // Another device's change lands while the dialog is open.
    await localdb.events.put({ ...stored, venue_name: "同步来的场地", version: 2 });
    useAppStore.setState({ events: [{ ...stored, venue_name: "同步来的场地", version: 2 }] });
    await type("督导", "老王");
    await type("时间", "");
    await save();
    const row = await localdb.events.get("e1");
    expect(row).toMatchObject({
      venue_name: "同步来的场地",
      event_time: "",
      custom_fields: { 乐队: "来自同步", 督导: "老王" },
      version: 3,
    });
    const [op] = await localdb.opQueue.toArray();
    expect(Object.keys(op.payload!).sort()).toEqual(["custom_fields", "event_time", "updated_at"]);
  });

  it("shows the same-day warning while typing a date", async () => {
    await mount(null, [weddingEvent("d", { title: "晚场", event_date: "2026-10-01" })]);
    expect(host.querySelector(".event-editor-warning")).toBeNull();
    await type("日期", "2026-10-01");
    expect(host.querySelector(".event-editor-warning")?.textContent).toBe(
      "2026-10-01 当天已有 1 场档期 （晚场·晚宴），与本次场次相同，请确认时间不冲突。",
    );
  });

  it("stays open with what was typed and shows an error when the write fails", async () => {
    await mount("e1", [weddingEvent("e1")]);
    useAppStore.setState({
      updateEvent: async () => {
        throw new Error("磁盘已满");
      },
    });
    await type("标题", "不会丢");
    const button = [...host.querySelectorAll("button")].find((b) => b.textContent === "保存")!;
    await act(async () => button.click());
    await eventually(() =>
      expect(useAppStore.getState().toast).toEqual({ text: "保存失败：磁盘已满", kind: "err" }),
    );
    expect(onClose).not.toHaveBeenCalled();
    expect(field("标题").value).toBe("不会丢");
  });

  it("keeps what was typed when a selection dragged out of a field ends on the backdrop", async () => {
    await mount(null, []);
    await type("标题", "陈先生 & 林小姐");
    const backdrop = host.querySelector<HTMLElement>(".dlg-backdrop")!;
    await act(async () => {
      field("标题").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      backdrop.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
      backdrop.click();
    });
    expect(onClose).not.toHaveBeenCalled();
    expect(field("标题").value).toBe("陈先生 & 林小姐");
    await act(async () => {
      backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
