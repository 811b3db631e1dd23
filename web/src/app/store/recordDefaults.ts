// New synchronised records with their defaults.
import { uid } from "../../data/localdb";
import type {
  Client,
  Playlist,
  Rundown,
  RundownItem,
  Script,
  Setting,
  WeddingEvent,
} from "../../data/records";
import { todayStr } from "./todayStr";

export interface TemplateEntry {
  title: string;
  duration_min?: number | null;
  owner?: string | null;
  notes?: string | null;
}

/** Characters of a script without any white space (the ideographic space included). */
export function wordCount(content: string): number {
  return content.replace(/\s/gu, "").length;
}

/** The given text, or the fallback when it is absent or empty. */
function textOr(value: string | null | undefined, fallback: string): string {
  return value ? value : fallback;
}

function stamps(now: number) {
  return { version: 1, created_at: now, updated_at: now, deleted_at: null };
}

export function newPlaylist(
  name: string,
  playlists: Playlist[],
  setting: Setting | null,
  now: number,
): Playlist {
  const smallest = playlists.length ? Math.min(...playlists.map((p) => p.sort_order)) : null;
  return {
    id: uid(),
    name,
    sort_order: smallest === null ? 0 : smallest - 1,
    loop_mode: setting?.playback_defaults?.default_loop_mode || "sequence",
    p1_mode: 0,
    locked: 0,
    ...stamps(now),
  };
}

export function newEvent(fields: Partial<WeddingEvent>, now: number): WeddingEvent {
  const event: WeddingEvent = {
    id: uid(),
    title: textOr(fields.title, "新建档期"),
    event_date: textOr(fields.event_date, todayStr(new Date(now))),
    status: fields.status || "pending",
    event_time: textOr(fields.event_time, "11:58"),
    venue_name: textOr(fields.venue_name, ""),
    groom_name: textOr(fields.groom_name, ""),
    bride_name: textOr(fields.bride_name, ""),
    notes: textOr(fields.notes, ""),
    custom_fields: fields.custom_fields ?? {},
    session_type: fields.session_type || "dinner",
    client_id: fields.client_id ?? null,
    linked_playlist_id: fields.linked_playlist_id ?? null,
    linked_rundown_id: fields.linked_rundown_id ?? null,
    linked_script_id: fields.linked_script_id ?? null,
    contact_phone: textOr(fields.contact_phone, ""),
    venue_address: textOr(fields.venue_address, ""),
    archived_at: null,
    ...stamps(now),
  };
  if (fields.fee_amount !== undefined) event.fee_amount = fields.fee_amount;
  return event;
}

export function newClient(fields: Partial<Client>, now: number): Client {
  return {
    id: uid(),
    name: textOr(fields.name, "新建客户"),
    phone: fields.phone ?? null,
    wechat: fields.wechat ?? null,
    source: fields.source ?? null,
    notes: fields.notes ?? null,
    tags: fields.tags ?? [],
    ...stamps(now),
  };
}

export function newScript(fields: Partial<Script>, now: number): Script {
  const content = textOr(fields.content, "");
  return {
    id: uid(),
    title: textOr(fields.title, "新建台词"),
    content,
    category_id: fields.category_id ?? null,
    tags: fields.tags ?? [],
    is_favorite: 0,
    word_count: wordCount(content),
    ...stamps(now),
  };
}

export function newRundown(name: string, eventId: string | null, now: number): Rundown {
  return { id: uid(), name, event_id: eventId, is_template: 0, ...stamps(now) };
}

export function newRundownItem(
  rundownId: string,
  title: string,
  sortOrder: number,
  extra: Partial<RundownItem>,
): RundownItem {
  return { id: uid(), rundown_id: rundownId, title, sort_order: sortOrder, version: 1, ...extra };
}

/** An item made from a template entry: empty or zero details are left out. */
export function itemFromTemplate(
  rundownId: string,
  entry: TemplateEntry,
  index: number,
): RundownItem {
  const item: RundownItem = {
    id: uid(),
    rundown_id: rundownId,
    title: entry.title,
    sort_order: index,
    version: 1,
  };
  if (entry.duration_min) item.duration_min = entry.duration_min;
  if (entry.owner) item.owner = entry.owner;
  if (entry.notes) item.notes = entry.notes;
  return item;
}

/** The settings row after a patch: the current row laid over, or the first row. */
export function nextSetting(
  current: Setting | null,
  patch: Partial<Setting>,
  now: number,
): Setting {
  if (!current) {
    return { id: uid(), theme: "light", skin: "azure", ...patch, version: 1, updated_at: now };
  }
  return { ...current, ...patch, id: current.id, version: current.version + 1, updated_at: now };
}
