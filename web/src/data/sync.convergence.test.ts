// @vitest-environment node
// Three devices of one account, each with its own database and this engine, make random changes
// of the same ids against a real lumaro-cloud: bursts of edits of one record between syncs (as
// an editor saves them), creates, purges, re-creates, whole-record re-queues, pulls with changes
// still queued, stretches offline, replies lost on the way back, and run-down items that carry
// no timestamps. After a device syncs, and for every
// device at the end, its records equal the cloud's snapshot field by field; and no edit vanishes:
// each is in the cloud's record, in exactly one conflict copy on the device that made it, or was
// deleted by a host who held it.
import { IDBFactory, IDBKeyRange } from "fake-indexeddb";
import Dexie from "dexie";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
// @ts-expect-error the end-to-end helpers are plain JavaScript
import { startCloud } from "../../../tests/e2e-browser/support/cloud.mjs";

type Changes = typeof import("./changes");
type Sync = typeof import("./sync");
type Db = typeof import("./localdb");
type EntityType = Db["ENTITY_TYPES"][number];
type Row = Record<string, unknown> & { id: string };

interface Cloud {
  origin: string;
  signInCode(phone: string): Promise<string>;
  stop(): Promise<void>;
}

const SEEDS = 50;
const EDITS_PER_DEVICE = 20;
const SHARED_IDS = 5;

const PHONE = "13712345678";

let cloud: Cloud;
const devices: Device[] = [];
// A fourth sign-in that only reads snapshots, so the devices' own sessions stay as they are.
let observer = "";

// Every run shares one account; each works on ids of its own, so runs cannot meet.
beforeAll(async () => {
  cloud = await startCloud();
  vi.stubEnv("VITE_API_BASE", cloud.origin + "/v1");
  for (const name of ["a", "b", "c"]) {
    const device = await Device.load(name);
    await device.signIn(PHONE);
    devices.push(device);
  }
  observer = (await signIn(PHONE, "web-observer")).access_token;
}, 60_000);

afterAll(async () => {
  vi.unstubAllEnvs();
  await cloud?.stop();
});

// mulberry32: small, seedable, the same sequence on every machine.
function random(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

class MemoryStorage {
  private items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

// The network itself; each device reaches it through a link that can fail.
const network = globalThis.fetch;

async function call(path: string, body?: unknown, token?: string) {
  const response = await network(cloud.origin + "/v1" + path, {
    method: body === undefined ? "GET" : "POST",
    headers: {
      "Content-Type": "application/json",
      "X-Platform": "web",
      "X-App-Version": "0.2.22",
      ...(token ? { Authorization: "Bearer " + token } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return (await response.json()) as { code: number; data: any };
}

async function signIn(phone: string, deviceUid: string) {
  await call("/auth/sms/send", { phone });
  const code = await cloud.signInCode(phone);
  const reply = await call("/auth/sms/login", {
    phone,
    code,
    device_uid: deviceUid,
    platform: "web",
    device_name: "Linux",
  });
  expect(reply.code).toBe(0);
  return reply.data as { access_token: string; refresh_token: string };
}

/** One installation: its own database, local storage and copy of the engine's modules. */
class Device {
  private storage = new MemoryStorage();

  private constructor(
    readonly name: string,
    readonly sync: Sync,
    readonly changes: Changes,
    readonly db: Db,
  ) {}

  static async load(name: string): Promise<Device> {
    vi.resetModules();
    const factory = new IDBFactory();
    Object.assign(globalThis, { indexedDB: factory, IDBKeyRange });
    Dexie.dependencies.indexedDB = factory;
    Dexie.dependencies.IDBKeyRange = IDBKeyRange;
    return new Device(
      name,
      await import("./sync"),
      await import("./changes"),
      await import("./localdb"),
    );
  }

  /** Signs in to the account of `phone` and loads its snapshot. */
  async signIn(phone: string): Promise<void> {
    const tokens = await signIn(phone, "web-" + this.name);
    this.storage.setItem("pl_device_uid", "web-" + this.name);
    this.storage.setItem("pl_access_token", tokens.access_token);
    this.storage.setItem("pl_refresh_token", tokens.refresh_token);
    await this.act(() => this.sync.loadSnapshot());
  }

  /** While set, every request fails before it leaves the device. */
  offline = false;
  /** When set, the next request reaches the cloud but its reply never comes back. */
  loseNextReply = false;

  private link = async (input: RequestInfo | URL, init?: RequestInit): Promise<Response> => {
    if (this.offline) throw new TypeError("offline");
    const response = await network(input, init);
    if (!this.loseNextReply) return response;
    this.loseNextReply = false;
    await response.arrayBuffer();
    throw new TypeError("reply lost");
  };

  /** Runs `work` as this device: the page's requests carry its sign-in and use its link. */
  act<T>(work: () => Promise<T>): Promise<T> {
    Object.assign(globalThis, { localStorage: this.storage, fetch: this.link });
    return work();
  }

  /** The records of one run (ids starting with `prefix`), conflict copies left out. */
  async records(prefix: string): Promise<Map<string, Row>> {
    const out = new Map<string, Row>();
    for (const type of this.db.ENTITY_TYPES) {
      for (const row of (await this.db.entityTable(type)!.toArray()) as Row[]) {
        if (row.id.startsWith(prefix) && !row.id.includes("__conflict_"))
          out.set(type + "/" + row.id, row);
      }
    }
    return out;
  }
}

async function cloudRecords(prefix: string): Promise<Map<string, Row>> {
  const snapshot = await call("/sync/snapshot", undefined, observer);
  const out = new Map<string, Row>();
  for (const [type, rows] of Object.entries(snapshot.data.data as Record<string, Row[]>)) {
    for (const row of rows) if (row.id.startsWith(prefix)) out.set(type + "/" + row.id, row);
  }
  return out;
}

/** An edit's own field on one record: `type/id` and the field's name. */
interface Mark {
  key: string;
  field: string;
}

/** What each device's edits added, and the fields their hosts deleted knowingly. */
class EditLog {
  readonly made = new Map<Device, Mark[]>();
  readonly deleted = new Set<string>();
}

async function edit(
  device: Device,
  next: () => number,
  step: number,
  log: EditLog,
  type: EntityType,
  id: string,
) {
  const item = type === "rundown_item";
  const name = `${device.name}-${step}`;
  const mark = `m_${name}_${log.made.get(device)?.length ?? 0}`;
  const key = type + "/" + id;
  const table = device.db.entityTable(type)!;
  const existing = await table.get(id);
  if (!existing) {
    const record: Row = item
      ? { id, rundown_id: "r", title: name, sort_order: step, version: 1 }
      : { id, name, sort_order: step, version: 1, created_at: step, updated_at: step };
    record[mark] = step;
    await device.changes.createRecord(type, record);
  } else if (next() < 0.2) {
    for (const field of Object.keys(existing)) log.deleted.add(key + "#" + field);
    await device.changes.deleteRecord(type, id);
    return;
  } else {
    const patch: Record<string, unknown> = item ? { title: name } : { name };
    patch[mark] = step;
    await device.changes.updateRecord(type, id, patch);
  }
  log.made.set(device, [...(log.made.get(device) ?? []), { key, field: mark }]);
}

/** Edits that are neither in the cloud's record nor in exactly one copy on their device. */
async function vanished(log: EditLog, remote: Map<string, Row>): Promise<string[]> {
  const out: string[] = [];
  for (const [device, marks] of log.made) {
    for (const { key, field } of marks) {
      if (remote.get(key)?.[field] !== undefined || log.deleted.has(key + "#" + field)) continue;
      const [type, id] = key.split("/");
      const copies = await device.db
        .entityTable(type as EntityType)!
        .where("id")
        .startsWith(id + "__conflict_")
        .toArray();
      const holding = copies.filter((copy) => (copy as Row)[field] !== undefined).length;
      if (holding !== 1)
        out.push(`${device.name}'s edit ${field} of ${key} is in ${holding} copies`);
    }
  }
  return out;
}

function differences(local: Map<string, Row>, remote: Map<string, Row>): string[] {
  const out: string[] = [];
  for (const [key, row] of remote) {
    const mine = local.get(key);
    if (!mine) out.push(`lacks ${key}: ${JSON.stringify(row)}`);
    else if (JSON.stringify(sorted(mine)) !== JSON.stringify(sorted(row)))
      out.push(
        `holds ${JSON.stringify(sorted(mine))} where the cloud has ${JSON.stringify(sorted(row))}`,
      );
  }
  for (const [key, row] of local)
    if (!remote.has(key)) out.push(`keeps ${key} the cloud does not have: ${JSON.stringify(row)}`);
  return out;
}

function sorted(row: Row): Row {
  return Object.fromEntries(Object.entries(row).sort(([a], [b]) => a.localeCompare(b))) as Row;
}

/** One random run over its own ids; returns the differences found. */
async function runSeed(seed: number): Promise<string[]> {
  const next = random(seed);
  const prefix = `s${seed}-`;
  const log = new EditLog();
  const edits = new Map(devices.map((d) => [d, 0]));
  for (let step = 1; [...edits.values()].some((n) => n < EDITS_PER_DEVICE); step++) {
    const device = devices[Math.floor(next() * devices.length)];
    const action = next();
    if (action < 0.7) {
      const type = next() < 0.5 ? "rundown_item" : "playlist";
      const id = prefix + Math.floor(next() * SHARED_IDS);
      // A host types several changes of one record before anything syncs.
      for (let n = 1 + Math.floor(next() * 4); n > 0; n--) {
        if (edits.get(device)! >= EDITS_PER_DEVICE) break;
        edits.set(device, edits.get(device)! + 1);
        await device.act(() => edit(device, next, step, log, type, id));
      }
    } else if (action < 0.76) {
      await device.act(() => device.sync.flush()).catch(() => undefined);
    } else if (action < 0.8) {
      await device.act(() => device.sync.pull()).catch(() => undefined);
    } else if (action < 0.82) {
      await device.act(() => device.sync.requeueAll());
    } else if (action < 0.85) {
      // The device loses or regains its network; what it does meanwhile waits in its queue.
      device.offline = !device.offline;
    } else {
      device.loseNextReply = next() < 0.15;
      const synced = await device
        .act(() => device.sync.syncAll())
        .then(
          () => true,
          () => false,
        );
      device.loseNextReply = false;
      if (!synced) continue;
      const found = differences(await device.records(prefix), await cloudRecords(prefix));
      if (found.length) return [`${device.name} after its sync at step ${step}:`, ...found];
    }
  }
  for (const device of devices) device.offline = false;
  for (const device of devices) await device.act(() => device.sync.flush());
  const remote = await cloudRecords(prefix);
  const found: string[] = [];
  for (const device of devices) {
    await device.act(() => device.sync.pull());
    for (const line of differences(await device.records(prefix), remote))
      found.push(`${device.name} at the end: ${line}`);
  }
  found.push(...(await vanished(log, remote)));
  await clearRun(prefix);
  return found;
}

/** Removes a run's records everywhere, so later runs, and their re-queues, stay small. */
async function clearRun(prefix: string) {
  const [first, ...others] = devices;
  await first.act(async () => {
    for (const key of (await first.records(prefix)).keys()) {
      const [type, id] = key.split("/");
      await first.changes.deleteRecord(type as EntityType, id);
    }
    await first.sync.flush();
  });
  for (const device of others) await device.act(() => device.sync.pull());
  for (const device of devices) {
    for (const type of device.db.ENTITY_TYPES) {
      await device.db.entityTable(type)!.where("id").startsWith(prefix).delete();
    }
  }
}

it("every device ends equal to the cloud's snapshot, for each seed", async () => {
  const fixed = process.env.LUMARO_SYNC_SEED;
  const first = fixed ? Number(fixed) : Math.floor(Math.random() * 2 ** 31);
  const runs = fixed ? 1 : SEEDS;
  console.log(
    `sync convergence seeds ${first}..${first + runs - 1} (LUMARO_SYNC_SEED repeats one)`,
  );
  for (let i = 0; i < runs; i++) {
    const found = await runSeed(first + i);
    expect(found, `seed ${first + i}`).toEqual([]);
  }
}, 600_000);

it("edits queued on one device never overwrite another device's edit; one copy keeps them", async () => {
  const [a, b] = devices;
  const id = "queued-edits-it1";
  const item = { id, rundown_id: "r", title: "原稿", sort_order: 1, version: 1 };
  await a.act(() => a.changes.createRecord("rundown_item", item));
  await a.act(() => a.sync.syncAll());
  await b.act(() => b.sync.syncAll());
  await b.act(() => b.changes.updateRecord("rundown_item", id, { title: "B 的改动" }));
  await b.act(() => b.sync.syncAll());
  // Every keystroke of the title is one queued edit on A.
  for (const title of ["A", "A 的", "A 的改动"])
    await a.act(() => a.changes.updateRecord("rundown_item", id, { title }));
  expect(await a.act(() => a.sync.syncAll())).toMatchObject({ applied: 0, conflicts: 1 });

  expect((await cloudRecords(id)).get("rundown_item/" + id)?.title).toBe("B 的改动");
  expect((await a.db.localdb.rundownItems.get(id))?.title).toBe("B 的改动");
  const copies = await a.db.localdb.rundownItems
    .where("id")
    .startsWith(id + "__")
    .toArray();
  expect(copies.map((copy) => [copy.title, copy.conflict])).toEqual([
    ["A 的改动（冲突副本 · 待处理）", 1],
  ]);
  await clearRun(id);
});

it("a device signing in again drops what was purged while it was signed out", async () => {
  const [a, b] = devices;
  const id = "signed-out-u";
  const record = { id, name: "U", sort_order: 1, version: 1, created_at: 1, updated_at: 1 };
  await a.act(() => a.changes.createRecord("playlist", record));
  await a.act(() => a.sync.syncAll());
  await b.act(() => b.sync.syncAll());
  // B's sign-in ends (its token expired); meanwhile A deletes U for good.
  await a.act(() => a.changes.deleteRecord("playlist", id));
  await a.act(() => a.sync.syncAll());
  await b.signIn(PHONE);
  expect(await b.db.localdb.playlists.get(id)).toBeUndefined();
  // Emptying the cloud and uploading B's data again brings nothing back.
  await b.act(() => b.sync.requeueAll());
  await b.act(() => b.sync.syncAll());
  expect((await cloudRecords(id)).size).toBe(0);
});
