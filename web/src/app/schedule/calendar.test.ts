import { describe, expect, it } from "vitest";
import {
  activeEvents,
  clashDays,
  dateKey,
  eventsByDay,
  historyEvents,
  monthGrid,
  searchHistory,
  sortedByDate,
  upcomingEvents,
  visibleEvents,
} from "./calendar";
import { weddingEvent } from "./testSupport/events";

describe("monthGrid", () => {
  it.each([
    // month, first cell, last cell, cells inside the month
    [
      "a month starting on a Sunday (February of a common year)",
      2026,
      1,
      "2026-02-01",
      "2026-03-14",
      28,
    ],
    ["February of a leap year", 2024, 1, "2024-01-28", "2024-03-09", 29],
    ["a month starting on a Saturday", 2025, 10, "2025-10-26", "2025-12-06", 30],
    ["a December crossing into the next year", 2025, 11, "2025-11-30", "2026-01-10", 31],
  ])("%s", (_name, year, month, first, last, inside) => {
    const cells = monthGrid(new Date(year, month, 17));
    expect(cells).toHaveLength(42);
    expect(dateKey(cells[0].date)).toBe(first);
    expect(dateKey(cells[41].date)).toBe(last);
    expect(cells.filter((c) => !c.out)).toHaveLength(inside);
    expect(cells.every((c) => c.date.getDay() === cells.indexOf(c) % 7)).toBe(true);
  });

  it("leaves the last two weeks of a Sunday-starting common February outside the month", () => {
    const cells = monthGrid(new Date(2026, 1, 1));
    expect(cells.slice(0, 28).every((c) => !c.out)).toBe(true);
    expect(cells.slice(28).every((c) => c.out)).toBe(true);
  });
});

describe("clash days", () => {
  const day = "2026-05-20";
  it.each([
    ["two bookings in different slots", [{}, { session_type: "lunch" }], true],
    ["one confirmed and one cancelled", [{}, { status: "canceled" }], false],
    ["an archived second booking", [{}, { archived_at: 5 }], false],
    ["a deleted second booking", [{}, { deleted_at: 5 }], false],
    ["a single booking", [{}], false],
    ["three with one cancelled", [{}, { status: "canceled" }, { status: "pending" }], true],
  ] as const)("%s", (_name, extras, clash) => {
    const events = extras.map((extra, i) => weddingEvent(`e${i}`, { event_date: day, ...extra }));
    const byDay = eventsByDay(activeEvents(visibleEvents(events)));
    expect(clashDays(byDay).has(day)).toBe(clash);
  });

  it("orders a day by time, then by title, a booking without a time last", () => {
    const events = [
      weddingEvent("evening-b", { event_time: "18:00", title: "婚礼 2" }),
      weddingEvent("noon", { event_time: "11:58", title: "婚礼 10" }),
      weddingEvent("evening-a", { event_time: "18:00", title: "婚礼 10" }),
      weddingEvent("untimed", { event_time: "", title: "婚礼" }),
    ];
    expect(
      eventsByDay(events)
        .get("2026-05-20")!
        .map((e) => e.id),
    ).toEqual(["noon", "evening-b", "evening-a", "untimed"]);
  });
});

describe("upcoming and history", () => {
  const today = "2026-05-20";
  const events = [
    weddingEvent("done-today", { event_date: today, status: "done" }),
    weddingEvent("cancelled-future", { event_date: "2026-06-01", status: "canceled" }),
    weddingEvent("later", { event_date: "2026-07-01" }),
    weddingEvent("soon", { event_date: "2026-05-21" }),
    weddingEvent("past", { event_date: "2026-01-01", status: "done", groom_name: "Chen" }),
    weddingEvent("archived", { event_date: "2026-08-01", archived_at: 9, venue_name: "海景厅" }),
  ];

  it("orders the upcoming list, the history and the CSV by date, time, then title", () => {
    const day = (id: string, event_time: string, title: string, extra = {}) =>
      weddingEvent(id, { event_date: "2026-05-22", event_time, title, ...extra });
    const shuffled = [
      day("c", "17:00", "婚礼 C"),
      weddingEvent("next-day", { event_date: "2026-05-23", event_time: "08:00" }),
      day("a", "09:15", "婚礼 A"),
      day("d", "18:30", "婚礼 D"),
      day("b2", "11:30", "婚礼 10"),
      day("b1", "11:30", "婚礼 2"),
    ];
    const order = ["a", "b1", "b2", "c", "d", "next-day"];
    for (const events of [shuffled, [...shuffled].reverse()]) {
      expect(upcomingEvents(events, today).map((e) => e.id)).toEqual(order);
      expect(sortedByDate(events).map((e) => e.id)).toEqual(order);
      const done = events.map((e) => ({ ...e, status: "done" as const }));
      expect(historyEvents(done).map((e) => e.id)).toEqual(["next-day", ...order.slice(0, 5)]);
    }
  });

  it("lists active, not cancelled bookings from today on, earliest first", () => {
    expect(upcomingEvents(activeEvents(events), today).map((e) => e.id)).toEqual([
      "done-today",
      "soon",
      "later",
    ]);
  });

  it("lists done, cancelled and archived bookings, latest first", () => {
    expect(historyEvents(events).map((e) => e.id)).toEqual([
      "archived",
      "cancelled-future",
      "done-today",
      "past",
    ]);
  });

  it.each([
    ["   ", ["archived", "cancelled-future", "done-today", "past"]],
    ["CHEN", ["past"]],
    [" 海景 ", ["archived"]],
    ["nothing", []],
  ])("searching %j", (search, ids) => {
    expect(searchHistory(historyEvents(events), search).map((e) => e.id)).toEqual(ids);
  });

  it("finds a booking replaced by a reload under its new names", () => {
    const past = historyEvents(events).find((e) => e.id === "past")!;
    expect(searchHistory([past], "chen")).toEqual([past]);
    const renamed = { ...past, groom_name: "Lin", title: "Lin" };
    expect(searchHistory([renamed], "chen")).toEqual([]);
    expect(searchHistory([renamed], "LIN")).toEqual([renamed]);
  });
});
