// The editor's working copy of an event: how it starts, the same-day warning, and the patch
// that saving writes.
import type { WeddingEvent } from "../../data/records";
import { todayStr } from "../store/todayStr";
import { sessionKey, SESSION_TYPE_LABELS } from "./eventLabels";

export type EventDraft = Partial<WeddingEvent> & { custom_fields: Record<string, string> };

export const CUSTOM_FIELD_KEYS = ["婚庆公司", "督导", "灯光师", "特殊要求"];

// Kept by the store and the synchronisation; the editor never writes them.
const BOOKKEEPING = new Set(["id", "version", "created_at", "updated_at", "deleted_at"]);

export function newDraft(defaultDate?: string): EventDraft {
  return {
    title: "",
    event_date: defaultDate || todayStr(),
    event_time: "11:58",
    status: "pending",
    session_type: "dinner",
    custom_fields: {},
  };
}

export function draftOf(event: WeddingEvent): EventDraft {
  return { ...event, custom_fields: { ...(event.custom_fields ?? {}) } };
}

/**
 * The fields the user changed since the dialog opened. Custom fields are laid key by key over
 * the record as it is stored now, so keys that arrived meanwhile stay.
 */
export function changedFields(
  original: EventDraft,
  draft: EventDraft,
  stored: WeddingEvent,
): Record<string, unknown> {
  const patch: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(draft)) {
    if (BOOKKEEPING.has(key) || key === "custom_fields") continue;
    if (value !== (original as Record<string, unknown>)[key]) patch[key] = value;
  }
  const changedCustom = Object.entries(draft.custom_fields).filter(
    ([key, value]) => value !== original.custom_fields[key],
  );
  if (changedCustom.length > 0) {
    patch.custom_fields = { ...(stored.custom_fields ?? {}), ...Object.fromEntries(changedCustom) };
  }
  return patch;
}

function slotsCollide(a: string | undefined, b: string | undefined): boolean {
  const left = sessionKey(a);
  const right = sessionKey(b);
  return left === right || left === "fullday" || right === "fullday";
}

/** The advice shown while other bookings lie on the draft's day, or null. */
export function sameDayWarning(
  draft: EventDraft,
  events: WeddingEvent[],
  editedId: string | null,
): string | null {
  if (!draft.event_date || draft.status === "canceled") return null;
  const sameDay = events.filter(
    (e) =>
      !e.deleted_at &&
      e.id !== editedId &&
      e.event_date === draft.event_date &&
      e.status !== "canceled",
  );
  if (sameDay.length === 0) return null;
  const list = sameDay
    .map((e) => `${e.title}·${SESSION_TYPE_LABELS[sessionKey(e.session_type)].label}`)
    .join("、");
  const collides = sameDay.some((e) => slotsCollide(e.session_type, draft.session_type));
  const advice = collides ? "，与本次场次相同，请确认时间不冲突。" : "（场次不同，一般可并行）。";
  return `${draft.event_date} 当天已有 ${sameDay.length} 场档期 （${list}）${advice}`;
}
