// Quiet pushes of the operation queue, outside the sidebar's synchronisation.
import { takeNewCopies } from "../../data/conflicts";
import { heldRecords } from "../../data/pushBatches";
import { pendingCount } from "../../data/queue";
import { flush, type PushResult } from "../../data/sync";
import { conflictText, heldRecordsNotice } from "./notices";
import type { StoreAccess } from "./storeAccess";

/** One quiet push of the queue; null when it failed (the operations stay queued). */
export async function pushPending(): Promise<PushResult | null> {
  try {
    return await flush();
  } catch (error) {
    console.warn("[sync] 推送本地改动失败，改动仍在队列中，将在下次同步时重试", error);
    return null;
  }
}

/** Pushes, then refreshes the queue count and the time of the last push, whatever the outcome. */
export async function pushAndRecord({ set }: StoreAccess): Promise<PushResult | null> {
  const result = await pushPending();
  set({ pendingOps: await pendingCount(), lastSyncAt: Date.now() });
  return result;
}

/**
 * Shows the conflict copies a synchronisation outside the sync button made, in the lists and in
 * a notice; true when there were any.
 */
export async function announceNewCopies(access: StoreAccess): Promise<boolean> {
  const made = takeNewCopies();
  if (made === 0) return false;
  await access.get().reload();
  access.get().notify(`有 ${made} 条内容在其他设备被修改，已保留冲突副本`, "warn");
  return true;
}

// The held records last named, so that saving a held script again does not repeat the notice.
let heldNamed = "";

/**
 * A push in the background that speaks up only about conflicts and about records too large for
 * the cloud; it never rejects.
 */
export async function quietPush(access: StoreAccess): Promise<void> {
  try {
    const result = await pushAndRecord(access);
    const made = takeNewCopies();
    if (result?.conflicts || made > 0) {
      await access.get().reload();
      access.get().notify(conflictText(Math.max(made, result?.conflicts ?? 0)), "warn");
      return;
    }
    const held = heldRecords();
    const named = held.map((record) => record.entity_type + "/" + record.entity_id).join(" ");
    if (held.length > 0 && named !== heldNamed)
      access.get().notify(heldRecordsNotice(held), "warn");
    heldNamed = named;
  } catch {
    // The operations stay queued for the next push.
  }
}
