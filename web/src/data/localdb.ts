// The page's one IndexedDB database. It opens itself at the first query and upgrades to the
// newest schema version then.
import Dexie, { type Table } from "dexie";
import { DB_NAME, SCHEMA_VERSIONS } from "./schema";
import type {
  AnyRecord,
  Attachment,
  Client,
  LocalBlob,
  MetaRow,
  Playlist,
  Recording,
  Rundown,
  RundownItem,
  Script,
  ScriptCategory,
  Setting,
  Song,
  SyncOp,
  WeddingEvent,
} from "./records";

export class LocalDb extends Dexie {
  playlists!: Table<Playlist, string>;
  songs!: Table<Song, string>;
  events!: Table<WeddingEvent, string>;
  clients!: Table<Client, string>;
  scripts!: Table<Script, string>;
  categories!: Table<ScriptCategory, string>;
  rundowns!: Table<Rundown, string>;
  rundownItems!: Table<RundownItem, string>;
  settings!: Table<Setting, string>;
  opQueue!: Table<SyncOp, number>;
  meta!: Table<MetaRow, string>;
  localBlobs!: Table<LocalBlob, string>;
  attachments!: Table<Attachment, string>;
  recordings!: Table<Recording, string>;
  aiModels!: Table<{ id: string }, string>;

  constructor() {
    super(DB_NAME);
    SCHEMA_VERSIONS.forEach((tables, index) => this.version(index + 1).stores(tables));
  }
}

export const localdb = new LocalDb();

/** Synchronised entity type to its table name, in the order whole-table passes visit them. */
export const ENTITY_TABLE = {
  playlist: "playlists",
  song: "songs",
  event: "events",
  client: "clients",
  script: "scripts",
  script_category: "categories",
  rundown: "rundowns",
  rundown_item: "rundownItems",
  setting: "settings",
} as const;

export type EntityType = keyof typeof ENTITY_TABLE;
export type EntityTableName = (typeof ENTITY_TABLE)[EntityType];

export const ENTITY_TYPES = Object.keys(ENTITY_TABLE) as EntityType[];

export function isEntityType(type: string): type is EntityType {
  return Object.prototype.hasOwnProperty.call(ENTITY_TABLE, type);
}

/** The table of a synchronised entity type, or null for a type this database does not keep. */
export function entityTable(type: string): Table<AnyRecord, string> | null {
  if (!isEntityType(type)) return null;
  return localdb.table(ENTITY_TABLE[type]) as Table<AnyRecord, string>;
}

export function entityTables(): Table<AnyRecord, string>[] {
  return ENTITY_TYPES.map((type) => entityTable(type)!);
}

/** A new random record id. */
export function uid(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") {
    return crypto.randomUUID();
  }
  return "id-" + Math.random().toString(36).slice(2) + Date.now().toString(36);
}

export async function getMeta<T>(key: string, fallback: T): Promise<T> {
  const row = await localdb.meta.get(key);
  return row === undefined ? fallback : (row.value as T);
}

export async function setMeta(key: string, value: unknown): Promise<void> {
  await localdb.meta.put({ key, value });
}

/** Empties every table, queue and metadata included, in one transaction. */
export async function clearLocalDb(): Promise<void> {
  await localdb.transaction("rw", localdb.tables, async () => {
    for (const table of localdb.tables) await table.clear();
  });
}
