// The queue's items and how batches claim them and share them out among workers.
import type { ItemResult } from "./convertItem";

export const CONVERT_CONCURRENCY = 3;

export type ConvertStatus = "pending" | "running" | "done" | "fail";

export interface ConvertItem {
  key: string;
  file: File;
  status: ConvertStatus;
  note: string;
  out?: ItemResult;
  savedPath?: string;
}

/**
 * The pending items no earlier batch has claimed, in queue order; they are marked claimed at
 * once, so a batch started while another runs never converts the same item a second time.
 */
export function claimBatch(items: readonly ConvertItem[], claimed: Set<string>): ConvertItem[] {
  const batch = items.filter((item) => item.status === "pending" && !claimed.has(item.key));
  for (const item of batch) claimed.add(item.key);
  return batch;
}

/** Runs `work` over the items with up to `concurrency` at a time, each item exactly once. */
export async function runWorkers<T>(
  items: readonly T[],
  concurrency: number,
  work: (item: T) => Promise<void>,
): Promise<void> {
  const queue = [...items];
  const worker = async () => {
    for (let item = queue.shift(); item !== undefined; item = queue.shift()) await work(item);
  };
  const count = Math.min(concurrency, queue.length);
  await Promise.all(Array.from({ length: count }, worker));
}
