// Test-only entry: hands the data layer to the browser tests. Built by
// the browser test into a folder of its own; never part of the app bundle.
import { api } from "../src/api/api";
import { KEY } from "../src/api/storage";
import { createRecord, deleteRecord, updateRecord } from "../src/data/changes";
import { clearLocalDb, ENTITY_TABLE, entityTable, localdb } from "../src/data/localdb";
import { getCursor, queuedOps } from "../src/data/queue";
import { flush, loadSnapshot, pull, requeueAll, syncAll } from "../src/data/sync";

async function signIn(phone: string, code: string): Promise<string> {
  const reply = await api.login(phone, code, "web", "Web");
  localStorage.setItem(KEY.accessToken, reply.access_token);
  localStorage.setItem(KEY.refreshToken, reply.refresh_token);
  localStorage.setItem(KEY.lastUid, String(reply.user_id));
  return String(reply.user_id);
}

/** Every synchronised table's rows, sorted by id, for comparing two devices. */
async function dump(): Promise<Record<string, unknown[]>> {
  const out: Record<string, unknown[]> = {};
  for (const type of Object.keys(ENTITY_TABLE)) {
    const rows = await entityTable(type)!.toArray();
    out[type] = rows.sort((a, b) => a.id.localeCompare(b.id));
  }
  return out;
}

async function attempt<T>(
  run: () => Promise<T>,
): Promise<{ ok: true; value: T } | { ok: false; error: string }> {
  try {
    return { ok: true, value: await run() };
  } catch (error) {
    return {
      ok: false,
      error: error instanceof Error ? `${error.name}: ${error.message}` : String(error),
    };
  }
}

const harness = {
  api,
  signIn,
  createRecord,
  updateRecord,
  deleteRecord,
  flush,
  pull,
  loadSnapshot,
  syncAll,
  requeueAll,
  getCursor,
  queuedOps,
  clearLocalDb,
  dump,
  attempt,
  localdb,
};

declare global {
  interface Window {
    dataLayer?: typeof harness;
  }
}

window.dataLayer = harness;
document.title = "data layer ready";
