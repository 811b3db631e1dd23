// Shapes of the rows kept in the local database. Times are milliseconds since the epoch.

export interface SyncedFields {
  id: string;
  version: number;
  deleted_at?: number | null;
  /** 1 on a local conflict copy only. */
  conflict?: number;
}

export interface TimedFields {
  created_at: number;
  updated_at: number;
}

export type LoopMode = "sequence" | "list_loop" | "single_loop" | "stop";

export interface Playlist extends SyncedFields, TimedFields {
  name: string;
  sort_order: number;
  loop_mode: LoopMode;
  p1_mode: number;
  locked: number;
}

export interface Song extends SyncedFields, TimedFields {
  playlist_id: string;
  title: string;
  artist: string | null;
  album: string | null;
  duration_ms: number;
  sort_order: number;
  source: "local" | "cloud";
  fade_in_ms: number;
  fade_out_ms: number;
  play_mode: "sequence" | "loop" | "stop_after";
  gain_db: number;
  segment_start_ms?: number | null;
  segment_end_ms?: number | null;
  linked_script_id?: string | null;
  cloud_key?: string;
  file_hash?: string;
  file_size?: number;
  local_path?: string;
  format?: string;
}

export type EventStatus = "pending" | "confirmed" | "done" | "canceled";
export type SessionType = "lunch" | "dinner" | "fullday";

export interface WeddingEvent extends SyncedFields, TimedFields {
  title: string;
  event_date: string;
  event_time: string;
  status: EventStatus;
  session_type: SessionType;
  venue_name: string;
  venue_address: string;
  groom_name: string;
  bride_name: string;
  contact_phone: string;
  notes: string;
  custom_fields: Record<string, string>;
  fee_amount?: number;
  client_id: string | null;
  linked_playlist_id: string | null;
  linked_rundown_id: string | null;
  linked_script_id: string | null;
  archived_at: number | null;
}

export interface Client extends SyncedFields, TimedFields {
  name: string;
  phone: string | null;
  wechat: string | null;
  source: string | null;
  notes: string | null;
  tags: string[];
}

export interface Script extends SyncedFields, TimedFields {
  title: string;
  content: string;
  category_id: string | null;
  tags: string[];
  is_favorite: number;
  word_count: number;
}

export interface ScriptCategory extends SyncedFields {
  name: string;
  sort_order: number;
  created_at?: number;
  updated_at?: number;
}

export interface Rundown extends SyncedFields, TimedFields {
  name: string;
  event_id: string | null;
  is_template: number;
}

/** Run-down items carry no timestamps; an edit raises only `version`. */
export interface RundownItem extends SyncedFields {
  rundown_id: string;
  title: string;
  sort_order: number;
  duration_min?: number;
  owner?: string;
  notes?: string;
  memo?: string;
  linked_song_id?: string | null;
  linked_script_id?: string | null;
  plan_time?: string;
}

export interface PlaybackDefaults {
  fade_in_ms?: number;
  fade_out_ms?: number;
  crossfade_ms?: number;
  default_volume?: number;
  default_loop_mode?: LoopMode;
}

export interface Setting {
  id: string;
  theme: "light" | "dark" | "auto";
  skin: string;
  playback_defaults?: PlaybackDefaults;
  shortcuts?: Record<string, string | null> | null;
  ui_state?: Record<string, unknown> & { reminder_enabled?: boolean };
  crash_report?: boolean;
  version: number;
  updated_at: number;
  conflict?: number;
}

export interface LocalBlob {
  id: string;
  blob: Blob;
  name: string;
  mime: string;
  size: number;
  created_at: number;
}

export interface Attachment {
  id: string;
  event_id: string;
  name: string;
  mime: string;
  size: number;
  blob: Blob;
  created_at: number;
}

export interface Recording {
  id: string;
  name: string;
  /** The WAV file, for a take made in the page. */
  blob?: Blob;
  /** The program's segment files (44-byte header, then `bytes` of samples), in order. */
  files?: { path: string; bytes: number }[];
  size: number;
  duration: number;
  sample_rate: number;
  bit_depth: 16 | 24;
  channels: 1 | 2;
  event_id: string | null;
  created_at: number;
  /** Seconds of audio lost while recording because the disk fell behind. */
  dropped_sec?: number;
  /** Listed at a start from segment files that a crash or kill left without a take. */
  recovered?: boolean;
}

export type OpType = "create" | "update" | "purge";

export interface SyncOp {
  /** Auto-incremented; the order of sending. Absent until the row is added. */
  id?: number;
  op_id: string;
  entity_type: string;
  entity_id: string;
  op_type: OpType;
  payload: Record<string, unknown> | null;
  base_version: number | null;
  created_at: number;
  tries: number;
}

export interface MetaRow {
  key: string;
  value: unknown;
}

export interface CrashEntry {
  t: number;
  m: string;
}

/** A stored row of any synchronised table, as the sync engine sees it. */
export type AnyRecord = Record<string, unknown> & { id: string };
