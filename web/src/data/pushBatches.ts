// Cuts the queue into push requests the cloud accepts. A record whose operation carries more
// than the cloud keeps of one record is held back, with every later operation of the same
// record, so that everything else goes on syncing; it stays queued and on this device.
import { ApiError } from "../api/errors";
import type { WireOp } from "../api/types";
import type { SyncOp } from "./records";

/** What one push request carries at most, in bytes of its JSON. */
export const PUSH_BATCH_BYTES = 8 * 1024 * 1024;

/** The largest record the cloud keeps: the bytes of an operation's payload as JSON. */
export const RECORD_LIMIT_BYTES = 1024 * 1024;

export interface HeldRecord {
  entity_type: string;
  entity_id: string;
  /** The record's title or name when its operation carries one, else its id. */
  label: string;
  bytes: number;
}

export interface PushPlan {
  batches: SyncOp[][];
  held: HeldRecord[];
}

// Queued operations never change, so each is measured once.
const measured = new Map<string, Measure>();

export function wireForm(row: SyncOp): WireOp {
  return {
    op_id: row.op_id,
    entity_type: row.entity_type,
    entity_id: row.entity_id,
    op_type: row.op_type,
    payload: row.payload ?? null,
    base_version: row.base_version ?? null,
  };
}

// The UTF-8 length of a string as JSON text writes it, quotes and escapes included. Counted
// without building the JSON, which for a record of tens of megabytes would hold up the page.
function jsonStringBytes(text: string): number {
  let bytes = 2;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit === 0x22 || unit === 0x5c) bytes += 2;
    else if (unit < 0x20) bytes += unit === 0x0a || unit === 0x0d || unit === 0x09 ? 2 : 6;
    else if (unit < 0x80) bytes += 1;
    else if (unit < 0x800) bytes += 2;
    else if (unit >= 0xd800 && unit < 0xdc00) {
      bytes += 4;
      i++;
    } else bytes += 3;
  }
  return bytes;
}

function jsonBytes(value: unknown): number {
  if (typeof value === "string") return jsonStringBytes(value);
  if (value === null || value === undefined) return 4;
  if (typeof value !== "object") return String(value).length;
  const parts = Array.isArray(value)
    ? value.map(jsonBytes)
    : Object.entries(value).map(([key, item]) => jsonStringBytes(key) + 1 + jsonBytes(item));
  return 2 + parts.reduce((sum, n) => sum + n, 0) + Math.max(0, parts.length - 1);
}

interface Measure {
  wire: number;
  payload: number;
}

function measure(row: SyncOp): Measure {
  let sizes = measured.get(row.op_id);
  if (sizes === undefined) {
    const payload = row.payload ? jsonBytes(row.payload) : 0;
    sizes = { wire: jsonBytes(wireForm(row)), payload };
    measured.set(row.op_id, sizes);
  }
  return sizes;
}

/** The UTF-8 size of an operation's JSON in a push request. */
export function wireBytes(row: SyncOp): number {
  return measure(row).wire;
}

/** The UTF-8 size of an operation's payload as JSON, which the cloud's record limit counts. */
export function payloadBytes(row: SyncOp): number {
  return measure(row).payload;
}

export function recordKey(row: Pick<SyncOp, "entity_type" | "entity_id">): string {
  return row.entity_type + "\u0000" + row.entity_id;
}

function labelOf(row: SyncOp): string {
  const payload = row.payload ?? {};
  for (const field of ["title", "name"]) {
    const value = payload[field];
    if (typeof value === "string" && value !== "") return value;
  }
  return row.entity_id;
}

/**
 * Batches of the queue in its order, each within `PUSH_BATCH_BYTES` (an operation larger than
 * that goes alone), and the records held back: those with a payload over `recordLimit` or named
 * in `refused` (records the cloud already turned away as too large).
 */
export function planPush(
  rows: readonly SyncOp[],
  refused: ReadonlySet<string> = new Set(),
  recordLimit = RECORD_LIMIT_BYTES,
): PushPlan {
  const held = new Map<string, HeldRecord>();
  const batches: SyncOp[][] = [];
  let batch: SyncOp[] = [];
  let batchBytes = 0;
  for (const row of rows) {
    const key = recordKey(row);
    const bytes = wireBytes(row);
    if (!held.has(key) && (payloadBytes(row) > recordLimit || refused.has(key))) {
      held.set(key, {
        entity_type: row.entity_type,
        entity_id: row.entity_id,
        label: labelOf(row),
        bytes: payloadBytes(row),
      });
    }
    if (held.has(key)) continue;
    if (batch.length > 0 && batchBytes + bytes > PUSH_BATCH_BYTES) {
      batches.push(batch);
      batch = [];
      batchBytes = 0;
    }
    batch.push(row);
    batchBytes += bytes;
  }
  if (batch.length > 0) batches.push(batch);
  return { batches, held: [...held.values()] };
}

// Records the cloud answered 413 for although they looked small enough; kept for this session.
const refusedByCloud = new Set<string>();
let lastHeld: HeldRecord[] = [];

/** The records the last push held back, in queue order. */
export function heldRecords(): readonly HeldRecord[] {
  return lastHeld;
}

/**
 * Holds back a record the cloud refused for its size although it looked small enough, for
 * this session; `rows` is the queue the push was planned from.
 */
export function holdRecord(
  rows: readonly SyncOp[],
  record: Pick<SyncOp, "entity_type" | "entity_id">,
): void {
  refusedByCloud.add(recordKey(record));
  lastHeld = planPush(rows, refusedByCloud).held;
}

function isTooLarge(error: unknown): boolean {
  return error instanceof ApiError && error.status === 413;
}

/**
 * Sends the queue batch by batch through `send`. A batch the cloud refuses as too large is sent
 * again one operation at a time, and an operation refused alone holds its record back.
 */
export async function pushInBatches(
  rows: readonly SyncOp[],
  send: (batch: SyncOp[]) => Promise<void>,
): Promise<void> {
  const plan = planPush(rows, refusedByCloud);
  lastHeld = plan.held;
  const sendOrHold = async (batch: SyncOp[]): Promise<void> => {
    const live = batch.filter((row) => !refusedByCloud.has(recordKey(row)));
    if (live.length === 0) return;
    try {
      await send(live);
    } catch (error) {
      if (!isTooLarge(error)) throw error;
      if (live.length > 1) {
        for (const row of live) await sendOrHold([row]);
        return;
      }
      holdRecord(rows, live[0]);
    }
  };
  for (const batch of plan.batches) await sendOrHold(batch);
}
