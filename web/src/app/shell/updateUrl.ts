// Only an https address may be offered as the update download.
export function isSafeUpdateUrl(url: string): boolean {
  try {
    return new URL(url).protocol === "https:";
  } catch {
    return false;
  }
}
