// A small event fixture for the schedule's tests.
import type { WeddingEvent } from "../../../data/records";

export function weddingEvent(id: string, extra: Partial<WeddingEvent> = {}): WeddingEvent {
  return {
    id,
    title: id,
    event_date: "2026-05-20",
    event_time: "11:58",
    status: "confirmed",
    session_type: "dinner",
    venue_name: "",
    venue_address: "",
    groom_name: "",
    bride_name: "",
    contact_phone: "",
    notes: "",
    custom_fields: {},
    client_id: null,
    linked_playlist_id: null,
    linked_rundown_id: null,
    linked_script_id: null,
    archived_at: null,
    version: 1,
    created_at: 1,
    updated_at: 1,
    deleted_at: null,
    ...extra,
  };
}
