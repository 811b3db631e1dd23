// The event list as CSV text for spreadsheets: every field quoted, rows ending in CR LF.
import type { WeddingEvent } from "../../data/records";
import { sortedByDate, visibleEvents } from "./calendar";
import { EVENT_STATUS_LABELS } from "./eventLabels";

const HEADER = ["标题", "日期", "时间", "状态", "场地", "新郎", "新娘", "电话", "备注"];

// A spreadsheet runs a cell beginning like this as a formula, leading spaces or not. Only a
// whole plain number ("-5", "12.5") or phone number ("+86 138-0000 0000") is left as it is.
const FORMULA_START = /^ *[=+\-@\t\r]/;
const PLAIN_NUMBER = /^[+-]?\d+(?:\.\d+)?$/;
const PHONE_NUMBER = /^\+?\d[\d ()-]*\d$/;

export function csvField(value: unknown): string {
  let text = value === null || value === undefined ? "" : String(value);
  const harmless = PLAIN_NUMBER.test(text) || PHONE_NUMBER.test(text);
  if (FORMULA_START.test(text) && !harmless) text = "'" + text;
  return '"' + text.replace(/"/g, '""') + '"';
}

function statusText(status: string): string {
  return Object.hasOwn(EVENT_STATUS_LABELS, status) ? EVENT_STATUS_LABELS[status].label : status;
}

export interface ScheduleCsv {
  text: string;
  count: number;
}

/** The visible events, earliest first, after the byte-order mark and a header row. */
export function scheduleCsv(events: WeddingEvent[]): ScheduleCsv {
  const rows = sortedByDate(visibleEvents(events));
  const lines = [
    HEADER,
    ...rows.map((e) => [
      e.title,
      e.event_date,
      e.event_time,
      statusText(e.status),
      e.venue_name,
      e.groom_name,
      e.bride_name,
      e.contact_phone,
      e.notes,
    ]),
  ].map((fields) => fields.map(csvField).join(","));
  return { text: "\uFEFF" + lines.join("\r\n"), count: rows.length };
}
