// Re-reads the nine synchronised tables into the store's lists.
import type { Table } from "dexie";
import { localdb } from "../../data/localdb";
import type { Playlist } from "../../data/records";
import { rowFits } from "../../data/rowChecks";
import type { AppData } from "./appState";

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
  | "activePlaylistId"
  | "cardMode"
  | "locked"
  | "pendingOps"
  | "conflictCount"
>;

const bySortOrder = <T extends { sort_order: number }>(a: T, b: T) => a.sort_order - b.sort_order;

function chooseActive(current: string | null, playlists: Playlist[]): string | null {
  if (current) return current;
  return playlists.find((p) => !p.deleted_at)?.id ?? null;
}

// Rows stored before rows were checked on the way in may still break a view; none gets them.
async function fittingRowsOf<T>(table: Table<T, string>): Promise<T[]> {
  return (await table.toArray()).filter((row) => rowFits(table.name, row));
}

/** The fields `reload` merges into the state, read fresh from the database. */
export async function readLists(currentActive: string | null): Promise<ReloadedFields> {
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
  const activePlaylistId = chooseActive(currentActive, playlists);
  const active = playlists.find((p) => p.id === activePlaylistId);
  return {
    playlists,
    songs,
    events,
    clients,
    scripts,
    categories,
    rundowns,
    rundownItems,
    setting: settings[0] ?? null,
    activePlaylistId,
    cardMode: Boolean(active?.p1_mode),
    locked: Boolean(active?.locked),
    pendingOps: await localdb.opQueue.count(),
    conflictCount: scripts.filter((s) => Boolean(s.conflict)).length,
  };
}
