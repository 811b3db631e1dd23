// The database's table declarations, one entry per schema version. Later versions only add
// tables; a version never changes or drops what an earlier one declared.
export const DB_NAME = "pellora";

export const SCHEMA_VERSIONS: ReadonlyArray<Readonly<Record<string, string>>> = [
  {
    playlists: "id, sort_order, updated_at",
    songs: "id, playlist_id, sort_order, updated_at",
    events: "id, event_date, status, updated_at",
    clients: "id, name, updated_at",
    scripts: "id, category_id, updated_at",
    categories: "id, sort_order",
    rundowns: "id, event_id",
    rundownItems: "id, rundown_id, sort_order",
    settings: "id",
    opQueue: "++id, op_id, created_at",
    meta: "key",
  },
  {
    localBlobs: "id",
    attachments: "id, event_id",
  },
  {
    recordings: "id, event_id, created_at",
  },
  {
    aiModels: "id",
  },
];
