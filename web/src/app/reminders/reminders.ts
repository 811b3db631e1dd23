// Day-of and day-before notices of bookings through the system's notifications, each at most
// once per date on this device.
import type { WeddingEvent } from "../../data/records";
import { byTimeThenTitle } from "../../lib/eventOrder";
import { todayStr } from "../store/todayStr";

export const REMINDER_FLAGS_KEY = "pl_reminder_done";
const DAY_OF_FROM_MINUTES = 9 * 60;
const SUMMARY_LENGTH = 120;
const KEEP_DAYS = 7;

export type ReminderFlags = Record<string, true>;

export const localDateStr = todayStr;

/** The stored flags; absent, unreadable or wrongly shaped text gives no flags. */
export function readReminderFlags(): ReminderFlags {
  let parsed: unknown;
  try {
    parsed = JSON.parse(localStorage.getItem(REMINDER_FLAGS_KEY) ?? "{}");
  } catch {
    return {};
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
  const flags: ReminderFlags = {};
  for (const [name, value] of Object.entries(parsed)) if (value === true) flags[name] = true;
  return flags;
}

export function notificationPermission(): NotificationPermission | "unsupported" {
  return typeof Notification === "undefined" ? "unsupported" : Notification.permission;
}

export async function requestNotificationPermission(): Promise<boolean> {
  if (typeof Notification === "undefined") return false;
  if (Notification.permission === "granted") return true;
  return (await Notification.requestPermission()) === "granted";
}

function summary(events: WeddingEvent[]): string {
  return events
    .map((e) => (e.event_time ? `${e.title} ${e.event_time}` : e.title))
    .join("；")
    .slice(0, SUMMARY_LENGTH);
}

function dayAfter(date: Date, days: number): Date {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate() + days);
}

/** Shows the notices due now and records them. */
export function checkReminders(events: WeddingEvent[], enabled: boolean, now = new Date()): void {
  if (!enabled || notificationPermission() !== "granted") return;
  const today = localDateStr(now);
  const tomorrow = localDateStr(dayAfter(now, 1));
  const counted = events.filter((e) => !e.deleted_at && e.status !== "canceled");
  const todays = counted.filter((e) => e.event_date === today).sort(byTimeThenTitle);
  const tomorrows = counted.filter((e) => e.event_date === tomorrow).sort(byTimeThenTitle);
  if (todays.length === 0 && tomorrows.length === 0) return;

  const flags = readReminderFlags();
  const minutes = now.getHours() * 60 + now.getMinutes();
  if (todays.length > 0 && minutes >= DAY_OF_FROM_MINUTES && !flags[`d-${today}`]) {
    new Notification("Lumaro · 今日档期", {
      body: `今天有 ${todays.length} 场：${summary(todays)}`,
    });
    flags[`d-${today}`] = true;
  }
  if (tomorrows.length > 0 && !flags[`a-${tomorrow}`]) {
    new Notification("Lumaro · 明日档期", {
      body: `明天有 ${tomorrows.length} 场：${summary(tomorrows)}`,
    });
    flags[`a-${tomorrow}`] = true;
  }
  const cutoff = localDateStr(dayAfter(now, -KEEP_DAYS));
  for (const name of Object.keys(flags)) {
    if (name.slice(name.indexOf("-") + 1) < cutoff) delete flags[name];
  }
  localStorage.setItem(REMINDER_FLAGS_KEY, JSON.stringify(flags));
}
