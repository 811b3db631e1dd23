import "fake-indexeddb/auto";
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { weddingEvent } from "../schedule/testSupport/events";
import { initialAppData } from "../store/appState";
import { useAppStore, type AppStore } from "../store/appStore";
import { attachRoot, detachRoot, type PageRoot } from "../../test/pageRoot";
import { useReminderTimer } from "./useReminderTimer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const pristine = useAppStore.getState();
const shown: string[] = [];

class FakeNotification {
  static permission: NotificationPermission = "granted";
  constructor(title: string, options?: NotificationOptions) {
    shown.push(`${title}\t${options?.body ?? ""}`);
  }
}

function Timer() {
  useReminderTimer();
  return null;
}

const todays = weddingEvent("e1", {
  title: "提醒测试婚礼",
  event_date: "2026-05-20",
  event_time: "11:58",
});
const DAY_OF = "Lumaro · 今日档期\t今天有 1 场：提醒测试婚礼 11:58";

let page: PageRoot;

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(new Date(2026, 4, 20, 12, 0));
  vi.stubGlobal("Notification", FakeNotification);
  shown.length = 0;
  localStorage.clear();
  useAppStore.setState({ ...pristine, ...initialAppData(), logged: false, events: [] });
  page = attachRoot();
  await act(async () => page.root.render(<Timer />));
});

afterEach(async () => {
  await detachRoot(page);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const set = (state: Partial<AppStore>) => act(async () => useAppStore.setState(state));

describe("useReminderTimer", () => {
  it("checks again when a sign-in's records arrive after the first check", async () => {
    await set({ logged: true });
    expect(shown).toEqual([]);
    await set({ events: [todays], remoteArrivedAt: Date.now() });
    expect(shown).toEqual([DAY_OF]);
    await set({ remoteArrivedAt: Date.now() + 1 });
    expect(shown).toEqual([DAY_OF]);
  });

  it("does not announce the host's own new booking until the half-hourly check", async () => {
    await set({ logged: true });
    await set({ events: [todays], lastSyncAt: Date.now() });
    expect(shown).toEqual([]);
    await act(async () => vi.advanceTimersByTime(30 * 60 * 1000 - 1));
    expect(shown).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(shown).toEqual([DAY_OF]);
  });

  it("never checks while signed out", async () => {
    await set({ events: [todays], remoteArrivedAt: Date.now() });
    await act(async () => vi.advanceTimersByTime(60 * 60 * 1000));
    expect(shown).toEqual([]);
  });
});
