// Today's local calendar date as YYYY-MM-DD.
export function todayStr(now: Date = new Date()): string {
  const month = String(now.getMonth() + 1).padStart(2, "0");
  const day = String(now.getDate()).padStart(2, "0");
  const year = String(now.getFullYear()).padStart(4, "0");
  return `${year}-${month}-${day}`;
}
