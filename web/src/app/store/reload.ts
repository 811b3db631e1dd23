// Re-reads the nine synchronised tables into the store's lists.
import type { Table } from "dexie";
import { localdb } from "../../data/localdb";
import type { Playlist } from "../../data/records";
import { rowFits } from "../../data/rowChecks";
import { isConflictCopyId } from "../../data/conflicts";
import type { AppData, ConflictPlace } from "./appState";

type ReloadedFields = Pick<
  AppData,
  | "playlists"
  | "songs"
  | "events"
  | "clients"
  | "scripts"
  | "categories"
  | "rundowns"
  | "rundownItems"
  | "setting"
  | "pendingOps"
  | "conflictCount"
  | "conflictPlaces"
  | "settingCopies"
>;

// The view that lists each kind of record, in the order the line names them.
const COPY_PLACES: { view: string; label: string; lists: string[] }[] = [
  { view: "music", label: "音乐播放", lists: ["playlists", "songs"] },
  { view: "schedule", label: "档期管理", lists: ["events", "clients"] },
  { view: "stage", label: "现场执行", lists: ["rundowns", "rundownItems"] },
  { view: "scripts", label: "台词管理", lists: ["scripts", "categories"] },
  { view: "settings", label: "设置", lists: ["settingRows"] },
];

const isCopy = (row: { id: string; conflict?: number }) =>
  row.conflict === 1 || isConflictCopyId(row.id);

function conflictPlaces(
  lists: Record<string, { id: string; conflict?: number }[]>,
): ConflictPlace[] {
  return COPY_PLACES.map(({ view, label, lists: names }) => ({
    view,
    label,
    count: names.reduce((sum, name) => sum + (lists[name] ?? []).filter(isCopy).length, 0),
  })).filter((place) => place.count > 0);
}

const bySortOrder = <T extends { sort_order: number }>(a: T, b: T) => a.sort_order - b.sort_order;

type ActiveFields = Pick<AppData, "activePlaylistId" | "cardMode" | "locked">;

/**
 * The active playlist and its modes over freshly read playlists: the one chosen now, else the
 * first one left. Taken when the read is merged, not when it starts, so that a playlist the host
 * picks while a read is under way stays picked.
 */
export function activeFields(current: string | null, playlists: Playlist[]): ActiveFields {
  const activePlaylistId = current || (playlists.find((p) => !p.deleted_at)?.id ?? null);
  const active = playlists.find((p) => p.id === activePlaylistId);
  return {
    activePlaylistId,
    cardMode: Boolean(active?.p1_mode),
    locked: Boolean(active?.locked),
  };
}

// Rows stored before rows were checked on the way in may still break a view; none gets them.
async function fittingRowsOf<T>(table: Table<T, string>): Promise<T[]> {
  return (await table.toArray()).filter((row) => rowFits(table.name, row));
}

/** The fields `reload` merges into the state, read fresh from the database. */
export async function readLists(): Promise<ReloadedFields> {
  const [playlists, songs, events, clients, scripts, categories, rundowns, rundownItems, settings] =
    await Promise.all([
      fittingRowsOf(localdb.playlists),
      fittingRowsOf(localdb.songs),
      fittingRowsOf(localdb.events),
      fittingRowsOf(localdb.clients),
      fittingRowsOf(localdb.scripts),
      fittingRowsOf(localdb.categories),
      fittingRowsOf(localdb.rundowns),
      fittingRowsOf(localdb.rundownItems),
      fittingRowsOf(localdb.settings),
    ]);
  playlists.sort(bySortOrder);
  songs.sort(bySortOrder);
  const lists = { playlists, songs, events, clients, scripts, categories, rundowns, rundownItems };
  const places = conflictPlaces({ ...lists, settingRows: settings });
  return {
    ...lists,
    // The row in use is never a copy, whichever the table lists first.
    setting: settings.find((row) => !isCopy(row)) ?? null,
    settingCopies: settings.filter(isCopy),
    pendingOps: await localdb.opQueue.count(),
    conflictCount: places.reduce((sum, place) => sum + place.count, 0),
    conflictPlaces: places,
  };
}
