// Dates as the settings view's file names carry them.

/** YYYY-MM-DD of the UTC date. */
export function utcDate(now: Date): string {
  return now.toISOString().slice(0, 10);
}
