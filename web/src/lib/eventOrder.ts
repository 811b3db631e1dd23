// The order a host runs bookings in: by date, then time (a booking whose time is not set yet
// after the timed ones), then title. The store holds them in no order of its own.
import type { WeddingEvent } from "../data/records";

type Ordered = Pick<WeddingEvent, "event_date" | "event_time" | "title">;

const titleOrder = new Intl.Collator("zh-Hans-CN", { numeric: true });

function compareText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function byTime(a: Ordered, b: Ordered): number {
  const [ta, tb] = [a.event_time ?? "", b.event_time ?? ""];
  if (!ta || !tb) return Number(!ta) - Number(!tb);
  return compareText(ta, tb);
}

/** Within one day: by time, then by title. */
export function byTimeThenTitle(a: Ordered, b: Ordered): number {
  return byTime(a, b) || titleOrder.compare(a.title ?? "", b.title ?? "");
}

export function byDate(a: Ordered, b: Ordered): number {
  return compareText(a.event_date ?? "", b.event_date ?? "");
}

export function byDateTimeTitle(a: Ordered, b: Ordered): number {
  return byDate(a, b) || byTimeThenTitle(a, b);
}
