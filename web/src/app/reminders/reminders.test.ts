import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { weddingEvent } from "../schedule/testSupport/events";
import { checkReminders, readReminderFlags } from "./reminders";

const REMINDER_FLAGS_KEY = "pl_reminder_done";

const shown: { title: string; body?: string }[] = [];

class FakeNotification {
  static permission: NotificationPermission = "granted";
  constructor(title: string, options?: NotificationOptions) {
    shown.push({ title, body: options?.body });
  }
}

function at(date: string, time: string) {
  const [y, m, d] = date.split("-").map(Number);
  const [hh, mm] = time.split(":").map(Number);
  return new Date(y, m - 1, d, hh, mm);
}

function flags() {
  return JSON.parse(localStorage.getItem(REMINDER_FLAGS_KEY) ?? "null");
}

beforeEach(() => {
  shown.length = 0;
  localStorage.clear();
  FakeNotification.permission = "granted";
  vi.stubGlobal("Notification", FakeNotification);
});

afterEach(() => vi.unstubAllGlobals());

describe("checkReminders", () => {
  const today = weddingEvent("t", {
    title: "今日婚礼",
    event_date: "2026-05-20",
    event_time: "11:58",
  });
  const tomorrow = weddingEvent("m", {
    title: "明日婚礼",
    event_date: "2026-05-21",
    event_time: "",
  });

  it("shows only the advance notice at 08:59 and the day-of notice from 09:00", () => {
    checkReminders([today, tomorrow], true, at("2026-05-20", "08:59"));
    expect(shown).toEqual([{ title: "Lumaro · 明日档期", body: "明天有 1 场：明日婚礼" }]);
    checkReminders([today, tomorrow], true, at("2026-05-20", "09:00"));
    expect(shown.slice(1)).toEqual([
      { title: "Lumaro · 今日档期", body: "今天有 1 场：今日婚礼 11:58" },
    ]);
    checkReminders([today, tomorrow], true, at("2026-05-20", "09:30"));
    expect(shown).toHaveLength(2);
    expect(flags()).toEqual({ "a-2026-05-21": true, "d-2026-05-20": true });
  });

  it("lists a day's bookings by time, then title, whatever order the store holds", () => {
    const booking = (id: string, event_time: string, title = id) =>
      weddingEvent(id, { title, event_date: "2026-05-20", event_time });
    const day = [booking("晚宴", "18:30"), booking("午宴", "11:30"), booking("待定", "")];
    checkReminders(day, true, at("2026-05-20", "10:00"));
    expect(shown[0].body).toBe("今天有 3 场：午宴 11:30；晚宴 18:30；待定");
  });

  it("joins several bookings with the full-width semicolon and cuts the summary at 120", () => {
    const second = weddingEvent("u", { title: "第二场", event_date: "2026-05-20", event_time: "" });
    checkReminders([today, second], true, at("2026-05-20", "10:00"));
    expect(shown[0].body).toBe("今天有 2 场：今日婚礼 11:58；第二场");
    shown.length = 0;
    localStorage.clear();
    const long = weddingEvent("l", {
      title: "长".repeat(130),
      event_date: "2026-05-20",
      event_time: "",
    });
    checkReminders([long], true, at("2026-05-20", "10:00"));
    expect(shown[0].body).toBe("今天有 1 场：" + "长".repeat(120));
  });

  it("never announces a cancelled or deleted booking but does a done or archived one", () => {
    const events = [
      weddingEvent("c", { event_date: "2026-05-20", status: "canceled" }),
      weddingEvent("x", { event_date: "2026-05-20", deleted_at: 1 }),
    ];
    checkReminders(events, true, at("2026-05-20", "10:00"));
    expect(shown).toEqual([]);
    expect(flags()).toBeNull();
    const kept = [
      weddingEvent("d", {
        title: "已完成",
        event_date: "2026-05-20",
        status: "done",
        event_time: "",
      }),
      weddingEvent("a", {
        title: "已归档",
        event_date: "2026-05-20",
        archived_at: 3,
        event_time: "",
      }),
    ];
    checkReminders(kept, true, at("2026-05-20", "10:00"));
    expect(shown[0].body).toBe("今天有 2 场：已归档；已完成");
  });

  it.each([
    ["31 May", "2026-05-31", "2026-06-01"],
    ["31 December", "2026-12-31", "2027-01-01"],
    ["28 February of a common year", "2026-02-28", "2026-03-01"],
  ])("on %s tomorrow is %s's next day", (_name, day, next) => {
    checkReminders(
      [weddingEvent("n", { event_date: next, event_time: "" })],
      true,
      at(day, "00:05"),
    );
    expect(shown).toEqual([{ title: "Lumaro · 明日档期", body: "明天有 1 场：n" }]);
  });

  it("drops flags older than seven days and keeps the rest", () => {
    localStorage.setItem(
      REMINDER_FLAGS_KEY,
      JSON.stringify({ "d-2025-01-01": true, "a-2025-01-02": true, "d-2025-01-08": true }),
    );
    checkReminders(
      [weddingEvent("e", { event_date: "2025-01-10" })],
      true,
      at("2025-01-09", "08:00"),
    );
    expect(flags()).toEqual({ "a-2025-01-02": true, "d-2025-01-08": true, "a-2025-01-10": true });
  });

  it.each([
    ["switched off", false, "granted"],
    ["without permission", true, "denied"],
    ["before the permission was asked", true, "default"],
  ] as const)("does nothing and writes nothing when %s", (_name, enabled, permission) => {
    FakeNotification.permission = permission;
    localStorage.setItem(REMINDER_FLAGS_KEY, "{}");
    checkReminders([today], enabled, at("2026-05-20", "10:00"));
    expect(shown).toEqual([]);
    expect(localStorage.getItem(REMINDER_FLAGS_KEY)).toBe("{}");
  });

  it("does nothing without a Notification interface", () => {
    vi.stubGlobal("Notification", undefined);
    checkReminders([today], true, at("2026-05-20", "10:00"));
    expect(flags()).toBeNull();
  });

  it("does not repeat a notice after the switch went off and on again the same day", () => {
    checkReminders([today], true, at("2026-05-20", "10:00"));
    checkReminders([today], false, at("2026-05-20", "10:30"));
    checkReminders([today], true, at("2026-05-20", "11:00"));
    expect(shown).toHaveLength(1);
  });
});

describe("readReminderFlags", () => {
  it.each([
    ["absent", null, {}],
    ["not JSON", "{oops", {}],
    ["a list", '["d-2026-05-20"]', {}],
    ["a number", "42", {}],
    ["null", "null", {}],
    ["a text", '"d-2026-05-20"', {}],
    [
      "members that are not true",
      '{"d-2026-05-20":true,"a-2026-05-21":"yes"}',
      { "d-2026-05-20": true },
    ],
  ])("%s gives the flags it can trust", (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(REMINDER_FLAGS_KEY, stored);
    expect(readReminderFlags()).toEqual(expected);
  });

  it("lets a check run over wrongly shaped flags and overwrites them", () => {
    vi.stubGlobal("Notification", FakeNotification);
    localStorage.setItem(REMINDER_FLAGS_KEY, "[1,2]");
    checkReminders(
      [weddingEvent("t", { event_date: "2026-05-20" })],
      true,
      at("2026-05-20", "10:00"),
    );
    expect(flags()).toEqual({ "d-2026-05-20": true });
  });
});
