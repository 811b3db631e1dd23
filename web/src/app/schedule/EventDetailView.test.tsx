import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import type { WeddingEvent } from "../../data/records";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { EventDetailView } from "./EventDetailView";
import { weddingEvent } from "./testSupport/events";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

async function mount(events: WeddingEvent[], activeEventId: string) {
  useAppStore.setState({ ...initialAppData(), events, activeEventId, view: "event" });
  ({ host, root } = attachRoot());
  await act(async () => root.render(<EventDetailView />));
}

function lines(): string[][] {
  return [...host.querySelectorAll(".detail-line")].map((l) =>
    [...l.querySelectorAll("span")].map((s) => s.textContent!),
  );
}

async function clickText(text: string) {
  const el = [...host.querySelectorAll("button")].find((b) => b.textContent?.includes(text))!;
  await act(async () => el.click());
}

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("EventDetailView", () => {
  it.each([
    [undefined, []],
    [0, []],
    [-5, []],
    [12800, [["服务费", "¥ 12,800"]]],
  ])("fee %s", async (fee, expected) => {
    await mount([weddingEvent("e1", { fee_amount: fee })], "e1");
    expect(lines()).toEqual(expected);
  });

  it("lists custom fields with a value, in their order, and the chips of odd values", async () => {
    const event = weddingEvent("e1", {
      status: "odd" as "pending",
      session_type: "brunch" as "dinner",
      custom_fields: { 督导: "老王", 灯光师: "", 婚庆公司: "喜事" },
      venue_name: "",
      venue_address: "中山路 1 号",
    });
    await mount([event], "e1");
    expect(lines()).toEqual([
      ["督导", "老王"],
      ["婚庆公司", "喜事"],
    ]);
    expect([...host.querySelectorAll(".detail-bar .chip")].map((c) => c.textContent)).toEqual([
      "晚宴",
      "待定",
    ]);
    expect(host.querySelector(".detail-fact")?.textContent).toBe("场地待定 · 中山路 1 号");
  });

  it.each([
    ["现场执行", "stage"],
    ["音乐歌单", "music"],
    ["台词备稿", "stage"],
    ["控台录音", "recording"],
    ["开始主持", "stage"],
    ["返回", "schedule"],
  ])("%s switches to %s", async (text, view) => {
    await mount([weddingEvent("e1")], "e1");
    await clickText(text);
    expect(useAppStore.getState().view).toBe(view);
  });

  it("hands the event to the editor of the schedule", async () => {
    await mount([weddingEvent("e1")], "e1");
    await clickText("编辑档期");
    expect(useAppStore.getState()).toMatchObject({ view: "schedule", editingEventId: "e1" });
  });

  it.each([
    ["a deleted event", [weddingEvent("e1", { deleted_at: 4 })]],
    ["no event", []],
  ])("shows the missing card for %s", async (_name, events) => {
    await mount(events, "e1");
    expect(host.querySelector(".detail-missing p")?.textContent).toBe("档期不存在或已删除");
    await clickText("返回档期管理");
    expect(useAppStore.getState().view).toBe("schedule");
  });
});
