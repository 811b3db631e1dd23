// Free space where takes are written: in the program the disk holding its data folder,
// in a browser the page's storage as far as the browser tells it.
import { nativeInvoke } from "../../native/bridge";

const GIB = 1073741824;
export const LOW_SPACE_GIB = 2;

async function freeBytes(): Promise<number | undefined> {
  const invoke = nativeInvoke();
  if (invoke) return invoke<number>("recordings_free_space");
  const estimate = await navigator.storage?.estimate?.();
  if (!estimate || !estimate.quota) return undefined;
  return estimate.quota - (estimate.usage ?? 0);
}

/** {freeGb} below the warning line, null above it, undefined when nothing is known. */
export async function lowSpaceWarning(): Promise<{ freeGb: number } | null | undefined> {
  try {
    const free = await freeBytes();
    if (free === undefined || !Number.isFinite(free)) return undefined;
    const freeGb = free / GIB;
    return freeGb < LOW_SPACE_GIB ? { freeGb } : null;
  } catch {
    return undefined;
  }
}
