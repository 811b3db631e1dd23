// The schedule's derived lists: the six-week month grid, events by day, clash days, upcoming
// and history.
import type { WeddingEvent } from "../../data/records";
import { byDate, byDateTimeTitle, byTimeThenTitle } from "../../lib/eventOrder";
import { todayStr } from "../store/todayStr";

export interface MonthCell {
  date: Date;
  out: boolean;
}

export const dateKey = todayStr;

/** The 42 days from the Sunday on or before the 1st of the date's month. */
export function monthGrid(date: Date): MonthCell[] {
  const first = new Date(date.getFullYear(), date.getMonth(), 1);
  const start = new Date(first.getFullYear(), first.getMonth(), 1 - first.getDay());
  const cells: MonthCell[] = [];
  for (let i = 0; i < 42; i++) {
    const day = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i);
    cells.push({ date: day, out: day.getMonth() !== first.getMonth() });
  }
  return cells;
}

export function visibleEvents(events: WeddingEvent[]): WeddingEvent[] {
  return events.filter((e) => !e.deleted_at);
}

export function activeEvents(visible: WeddingEvent[]): WeddingEvent[] {
  return visible.filter((e) => !e.archived_at);
}

/** Active events grouped by date, each group by time, then title. */
export function eventsByDay(active: WeddingEvent[]): Map<string, WeddingEvent[]> {
  const days = new Map<string, WeddingEvent[]>();
  for (const event of active) {
    const group = days.get(event.event_date);
    if (group) group.push(event);
    else days.set(event.event_date, [event]);
  }
  for (const group of days.values()) group.sort(byTimeThenTitle);
  return days;
}

/** Dates holding more than one event that is not cancelled. */
export function clashDays(byDay: Map<string, WeddingEvent[]>): Set<string> {
  const clashes = new Set<string>();
  for (const [day, group] of byDay) {
    if (group.filter((e) => e.status !== "canceled").length > 1) clashes.add(day);
  }
  return clashes;
}

/** Active, not cancelled, from today on, earliest first (a day by time, then title). */
export function upcomingEvents(active: WeddingEvent[], today: string): WeddingEvent[] {
  return active
    .filter((e) => e.event_date >= today && e.status !== "canceled")
    .sort(byDateTimeTitle);
}

/** Done, cancelled or archived events, latest day first, a day in the order it ran. */
export function historyEvents(visible: WeddingEvent[]): WeddingEvent[] {
  return visible
    .filter((e) => e.status === "done" || e.status === "canceled" || !!e.archived_at)
    .sort((a, b) => byDate(b, a) || byTimeThenTitle(a, b));
}

// The searched fields lower-cased once per record object: records are replaced, never changed,
// on reload, so a keystroke does not lower-case ten years of bookings again.
const searchKeys = new WeakMap<WeddingEvent, string[]>();

function searchKey(event: WeddingEvent): string[] {
  let key = searchKeys.get(event);
  if (!key) {
    key = [event.title, event.groom_name, event.bride_name, event.venue_name].map((field) =>
      (field ?? "").toLowerCase(),
    );
    searchKeys.set(event, key);
  }
  return key;
}

export function searchHistory(history: WeddingEvent[], search: string): WeddingEvent[] {
  const q = search.trim().toLowerCase();
  if (!q) return history;
  return history.filter((e) => searchKey(e).some((field) => field.includes(q)));
}

/** All visible events, earliest first, as the CSV writes them. */
export function sortedByDate(visible: WeddingEvent[]): WeddingEvent[] {
  return [...visible].sort(byDateTimeTitle);
}
