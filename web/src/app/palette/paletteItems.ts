// The command palette's result list: pages, songs, bookings and scripts matching the query.
import type { Script, Song, WeddingEvent } from "../../data/records";

export const PALETTE_PAGES = [
  { view: "music", label: "音乐播放" },
  { view: "stage", label: "现场执行" },
  { view: "schedule", label: "档期管理" },
  { view: "settings", label: "设置" },
];

export type PaletteGroup = "页面" | "音乐" | "档期" | "台词";

export type PaletteTarget =
  | { kind: "page"; view: string }
  | { kind: "song"; song: Song }
  | { kind: "event"; eventId: string }
  | { kind: "script" };

export interface PaletteItem {
  id: string;
  group: PaletteGroup;
  title: string;
  sub?: string;
  target: PaletteTarget;
}

const SONGS_SHOWN = 8;
const EVENTS_SHOWN = 6;
const SCRIPTS_SHOWN = 6;
const SCRIPT_SUB_LENGTH = 24;

interface Searchable<T> {
  record: T;
  text: string[];
}

/** Records without a deletion mark with their searched fields lower-cased once. */
export interface PaletteIndex {
  songs: Searchable<Song>[];
  events: Searchable<WeddingEvent>[];
  scripts: Searchable<Script>[];
}

function lower(value: string | null | undefined): string {
  return value ? value.toLowerCase() : "";
}

function searchable<T extends { deleted_at?: number | null }>(
  records: T[],
  fields: (record: T) => (string | null | undefined)[],
): Searchable<T>[] {
  return records
    .filter((r) => !r.deleted_at)
    .map((record) => ({ record, text: fields(record).map(lower) }));
}

// One index per list object: the store replaces its lists on reload and never changes them in
// place, so opening the palette again over the same lists lower-cases nothing.
function perList<T, I>(build: (records: T[]) => I): (records: T[]) => I {
  const built = new WeakMap<T[], I>();
  return (records) => {
    let index = built.get(records);
    if (index === undefined) {
      index = build(records);
      built.set(records, index);
    }
    return index;
  };
}

export const songIndex = perList((songs: Song[]) => searchable(songs, (s) => [s.title, s.artist]));

export const eventIndex = perList((events: WeddingEvent[]) =>
  searchable(events, (e) => [e.title, e.groom_name, e.bride_name, e.venue_name]),
);

export const scriptIndex = perList((scripts: Script[]) =>
  searchable(scripts, (s) => [s.title, s.content]),
);

/** The first `limit` entries whose fields contain q; stops scanning once it has them. */
function firstMatches<T>(list: Searchable<T>[], q: string, limit: number): T[] {
  const found: T[] = [];
  for (const entry of list) {
    if (found.length === limit) break;
    if (!q || entry.text.some((field) => field.includes(q))) found.push(entry.record);
  }
  return found;
}

export function paletteItems(index: PaletteIndex, query: string): PaletteItem[] {
  const q = query.trim().toLowerCase();
  const pages: PaletteItem[] = PALETTE_PAGES.filter(
    (p) => !q || p.label.toLowerCase().includes(q),
  ).map((p) => ({
    id: `page:${p.view}`,
    group: "页面",
    title: p.label,
    sub: "跳转",
    target: { kind: "page", view: p.view },
  }));
  const songs: PaletteItem[] = firstMatches(index.songs, q, SONGS_SHOWN).map((song) => ({
    id: `song:${song.id}`,
    group: "音乐",
    title: song.title,
    sub: song.artist || undefined,
    target: { kind: "song", song },
  }));
  const events: PaletteItem[] = firstMatches(index.events, q, EVENTS_SHOWN).map((event) => ({
    id: `event:${event.id}`,
    group: "档期",
    title: event.title,
    sub: event.event_date,
    target: { kind: "event", eventId: event.id },
  }));
  const scripts: PaletteItem[] = firstMatches(index.scripts, q, SCRIPTS_SHOWN).map((script) => ({
    id: `script:${script.id}`,
    group: "台词",
    title: script.title,
    sub: (script.content ?? "").slice(0, SCRIPT_SUB_LENGTH),
    target: { kind: "script" },
  }));
  return [...pages, ...songs, ...events, ...scripts];
}
