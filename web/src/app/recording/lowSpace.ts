// Free space of the page's storage, when the browser tells it.
const GIB = 1073741824;
export const LOW_SPACE_GIB = 2;

/** {freeGb} below the warning line, null above it, undefined when nothing is known. */
export async function lowSpaceWarning(): Promise<{ freeGb: number } | null | undefined> {
  try {
    const estimate = await navigator.storage?.estimate?.();
    if (!estimate || !estimate.quota) return undefined;
    const freeGb = (estimate.quota - (estimate.usage ?? 0)) / GIB;
    return freeGb < LOW_SPACE_GIB ? { freeGb } : null;
  } catch {
    return undefined;
  }
}
