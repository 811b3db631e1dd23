import "fake-indexeddb/auto";
import { act } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { attachRoot, detachRoot, type PageRoot } from "../../test/pageRoot";
import { weddingEvent } from "../schedule/testSupport/events";
import { useAppStore } from "../store/appStore";
import { useReminderTimer } from "./useReminderTimer";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const shown: string[] = [];

class FakeNotification {
  static permission: NotificationPermission = "granted";
  constructor(title: string, options?: NotificationOptions) {
    shown.push(`${title}\t${options?.body}`);
  }
}

function Reminders() {
  useReminderTimer();
  return null;
}

let page: PageRoot;

beforeEach(async () => {
  shown.length = 0;
  localStorage.clear();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2026, 4, 20, 10, 0));
  vi.stubGlobal("Notification", FakeNotification);
  useAppStore.setState({ logged: false, events: [], setting: null });
  page = attachRoot();
  await act(async () => page.root.render(<Reminders />));
});

afterEach(async () => {
  await detachRoot(page);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const todays = weddingEvent("t", {
  title: "今日婚礼",
  event_date: "2026-05-20",
  event_time: "11:58",
});

it("announces a booking of today that arrives after the sign-in, once", async () => {
  await act(async () => useAppStore.setState({ logged: true }));
  expect(shown).toEqual([]);
  // The first sign-in's snapshot, or a sync, brings the day's booking in later.
  await act(async () => useAppStore.setState({ events: [todays] }));
  expect(shown).toEqual(["Lumaro · 今日档期\t今天有 1 场：今日婚礼 11:58"]);
  await act(async () => useAppStore.setState({ events: [{ ...todays, title: "改名婚礼" }] }));
  expect(shown).toHaveLength(1);
});

it("checks nothing while signed out, and again when the switch is turned back on", async () => {
  await act(async () => useAppStore.setState({ events: [todays] }));
  expect(shown).toEqual([]);
  const off = { ui_state: { reminder_enabled: false } } as never;
  await act(async () => useAppStore.setState({ logged: true, setting: off }));
  expect(shown).toEqual([]);
  await act(async () => useAppStore.setState({ setting: null }));
  expect(shown).toEqual(["Lumaro · 今日档期\t今天有 1 场：今日婚礼 11:58"]);
});
