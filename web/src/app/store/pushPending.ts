// Quiet pushes of the operation queue, outside the sidebar's synchronisation.
import { pendingCount } from "../../data/queue";
import { flush, type PushResult } from "../../data/sync";
import { conflictText } from "./notices";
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

/** A push in the background that only speaks up about conflicts; it never rejects. */
export async function quietPush(access: StoreAccess): Promise<void> {
  try {
    const result = await pushAndRecord(access);
    if (result?.conflicts) access.get().notify(conflictText(result.conflicts), "warn");
  } catch {
    // The operations stay queued for the next push.
  }
}
