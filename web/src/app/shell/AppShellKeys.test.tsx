import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../api/api", () => ({
  api: { config: vi.fn(async () => ({ support: {} })), agreements: vi.fn(async () => ({})) },
}));

import { weddingEvent } from "../schedule/testSupport/events";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { todayStr } from "../store/todayStr";
import { AppShell, preloadWorkbench } from "./AppShell";
import { attachRoot, detachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const shown: string[] = [];
class FakeNotification {
  static permission = "granted";
  constructor(title: string) {
    shown.push(title);
  }
}

let root: Root;
let host: HTMLElement;
const profile = { user_id: 1, nickname: "小林", phone_masked: "", avatar_url: "" };

async function mount(state: Partial<ReturnType<typeof initialAppData>>) {
  useAppStore.setState({
    ...initialAppData(),
    boot: async () => undefined,
    booted: true,
    ...state,
  });
  ({ host, root } = attachRoot());
  await act(async () => root.render(<AppShell />));
}

async function press(init: KeyboardEventInit, target: EventTarget = document.body) {
  await act(async () => {
    target.dispatchEvent(
      new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }),
    );
  });
}

// The workbench and its views load apart from the sign-in screen; here they are in first.
beforeAll(() => preloadWorkbench());

beforeEach(() => {
  shown.length = 0;
  localStorage.clear();
  vi.stubGlobal("Notification", FakeNotification);
  window.matchMedia = (() => ({ matches: false })) as unknown as typeof window.matchMedia;
  Element.prototype.scrollIntoView = () => undefined;
});

afterEach(async () => {
  await detachRoot({ host, root });
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("the frame's keys and reminders", () => {
  it("opens the palette on Mod+K and closes it on Escape in its field", async () => {
    await mount({ logged: true, profile: profile as never });
    await press({ code: "KeyK", key: "k", ctrlKey: true });
    const field = host.querySelector<HTMLInputElement>(".palette-input")!;
    expect(document.activeElement).toBe(field);
    await press({ code: "KeyK", key: "k", ctrlKey: true }, field);
    expect(host.querySelector(".palette-card")).not.toBeNull();
    await press({ key: "Escape", code: "Escape" }, field);
    expect(host.querySelector(".palette-card")).toBeNull();
  });

  it("opens nothing on the sign-in screen, nor later on the workbench", async () => {
    await mount({ logged: false });
    await press({ code: "KeyK", key: "k", ctrlKey: true });
    await act(async () => useAppStore.setState({ logged: true, profile: profile as never }));
    expect(host.querySelector("#workbench")).not.toBeNull();
    expect(host.querySelector(".palette-card")).toBeNull();
  });

  it("forgets an open palette when the account is signed out", async () => {
    await mount({ logged: true, profile: profile as never });
    await press({ code: "KeyK", key: "k", ctrlKey: true });
    await act(async () => useAppStore.setState({ logged: false }));
    await act(async () => useAppStore.setState({ logged: true }));
    expect(host.querySelector(".palette-card")).toBeNull();
  });

  it("checks the reminders when signed in and again every 30 minutes", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date(2026, 4, 20, 8, 40));
    const today = weddingEvent("t", { event_date: todayStr() });
    await mount({ logged: true, profile: profile as never, events: [today] });
    expect(shown).toEqual([]);
    await act(async () => vi.advanceTimersByTime(30 * 60 * 1000));
    expect(shown).toEqual(["Lumaro · 今日档期"]);
  });

  it("does not check while signed out", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 4, 20, 10, 0));
    const today = weddingEvent("t", { event_date: todayStr() });
    await mount({ logged: false, events: [today] });
    expect(shown).toEqual([]);
  });
});
