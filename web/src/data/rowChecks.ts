// Whether a row from outside (a backup file, a pull, a snapshot) has the shape the views rely
// on. A field may be absent or null; when it holds a value, the value must be of the field's
// kind. Fields this database does not know pass unchecked.
import type { AnyRecord } from "./records";

type Kind = "text" | "number" | "flag" | "object" | "texts" | "textMap" | "bindings";

const SYNCED: Record<string, Kind> = {
  version: "number",
  deleted_at: "number",
  conflict: "flag",
  created_at: "number",
  updated_at: "number",
};

const PLAYBACK_DEFAULTS: Record<string, Kind> = {
  fade_in_ms: "number",
  fade_out_ms: "number",
  crossfade_ms: "number",
  default_volume: "number",
  default_loop_mode: "text",
};

const TABLE_FIELDS: Record<string, Record<string, Kind>> = {
  playlists: {
    ...SYNCED,
    name: "text",
    sort_order: "number",
    loop_mode: "text",
    p1_mode: "flag",
    locked: "flag",
  },
  songs: {
    ...SYNCED,
    playlist_id: "text",
    title: "text",
    artist: "text",
    album: "text",
    duration_ms: "number",
    sort_order: "number",
    source: "text",
    fade_in_ms: "number",
    fade_out_ms: "number",
    play_mode: "text",
    gain_db: "number",
    segment_start_ms: "number",
    segment_end_ms: "number",
    linked_script_id: "text",
    cloud_key: "text",
    file_hash: "text",
    file_size: "number",
    local_path: "text",
    format: "text",
  },
  events: {
    ...SYNCED,
    title: "text",
    event_date: "text",
    event_time: "text",
    status: "text",
    session_type: "text",
    venue_name: "text",
    venue_address: "text",
    groom_name: "text",
    bride_name: "text",
    contact_phone: "text",
    notes: "text",
    custom_fields: "textMap",
    fee_amount: "number",
    client_id: "text",
    linked_playlist_id: "text",
    linked_rundown_id: "text",
    linked_script_id: "text",
    archived_at: "number",
  },
  clients: {
    ...SYNCED,
    name: "text",
    phone: "text",
    wechat: "text",
    source: "text",
    notes: "text",
    tags: "texts",
  },
  scripts: {
    ...SYNCED,
    title: "text",
    content: "text",
    category_id: "text",
    tags: "texts",
    is_favorite: "flag",
    word_count: "number",
  },
  categories: { ...SYNCED, name: "text", sort_order: "number" },
  rundowns: { ...SYNCED, name: "text", event_id: "text", is_template: "flag" },
  rundownItems: {
    ...SYNCED,
    rundown_id: "text",
    title: "text",
    sort_order: "number",
    duration_min: "number",
    owner: "text",
    notes: "text",
    memo: "text",
    linked_song_id: "text",
    linked_script_id: "text",
    plan_time: "text",
  },
  settings: {
    ...SYNCED,
    theme: "text",
    skin: "text",
    playback_defaults: "object",
    shortcuts: "bindings",
    ui_state: "object",
    crash_report: "flag",
  },
};

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function fitsKind(kind: Kind, value: unknown): boolean {
  switch (kind) {
    case "text":
      return typeof value === "string";
    case "number":
      return typeof value === "number" && Number.isFinite(value);
    case "flag":
      return typeof value === "boolean" || (typeof value === "number" && Number.isFinite(value));
    case "object":
      return isPlainObject(value);
    case "texts":
      return Array.isArray(value) && value.every((item) => typeof item === "string");
    case "textMap":
      return isPlainObject(value) && Object.values(value).every((v) => typeof v === "string");
    case "bindings":
      return (
        isPlainObject(value) &&
        Object.values(value).every((v) => v === null || typeof v === "string")
      );
  }
}

function fitsFields(fields: Record<string, Kind>, row: Record<string, unknown>): boolean {
  return Object.entries(fields).every(
    ([field, kind]) =>
      row[field] === undefined || row[field] === null || fitsKind(kind, row[field]),
  );
}

/** Whether `row` may be stored in the table `tableName` (a table of synchronised records). */
export function rowFits(tableName: string, row: unknown): row is AnyRecord {
  if (!isPlainObject(row) || typeof row.id !== "string" || row.id === "") return false;
  const fields = TABLE_FIELDS[tableName];
  if (!fields || !fitsFields(fields, row)) return false;
  const defaults = row.playback_defaults;
  return (
    tableName !== "settings" || !isPlainObject(defaults) || fitsFields(PLAYBACK_DEFAULTS, defaults)
  );
}

/** The rows of `rows` that fit the table, and how many did not. */
export function fittingRows(
  tableName: string,
  rows: readonly unknown[],
): { rows: AnyRecord[]; skipped: number } {
  const fitting = rows.filter((row): row is AnyRecord => rowFits(tableName, row));
  return { rows: fitting, skipped: rows.length - fitting.length };
}
