// Emptying the local content tables before they are filled again from the cloud's snapshot.
import { localdb, setMeta } from "../../data/localdb";
import { setCursor } from "../../data/queue";
import { SNAPSHOT_DUE_KEY } from "../../data/sync";

const REBUILT_TABLES = ["playlists", "songs", "events", "scripts", "rundowns", "rundownItems"];

/**
 * Clears the tables and the queue, and marks a snapshot as due until one is loaded: when the
 * refill fails, pulling after the kept cursor would never bring the cleared rows back, so the
 * next synchronisation (and the next start, through the cursor of 0) loads the whole snapshot.
 */
export async function clearLocalContent(): Promise<void> {
  const tables = [...REBUILT_TABLES.map((name) => localdb.table(name)), localdb.opQueue];
  await localdb.transaction("rw", [...tables, localdb.meta], async () => {
    for (const table of tables) await table.clear();
    await setCursor(0);
    await setMeta(SNAPSHOT_DUE_KEY, true);
  });
}
