// The event list as CSV text for spreadsheets: every field quoted, rows ending in CR LF.
import type { WeddingEvent } from "../../data/records";
import { sortedByDate, visibleEvents } from "./calendar";
import { EVENT_STATUS_LABELS } from "./eventLabels";

const HEADER = ["标题", "日期", "时间", "状态", "场地", "新郎", "新娘", "电话", "备注"];

// A spreadsheet runs a cell beginning like this as a formula; "+86 ..." and "-5" stay numbers.
const FORMULA_START = /^(?:[=@\t\r]|[+-](?!\d))/;

export function csvField(value: unknown): string {
  let text = value === null || value === undefined ? "" : String(value);
  if (FORMULA_START.test(text)) text = "'" + text;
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
