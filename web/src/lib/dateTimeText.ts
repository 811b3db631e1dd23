// Local times as the views write them.

export const twoDigits = (n: number) => String(n).padStart(2, "0");

/** HH:MM in local time. */
export const clockText = (d: Date) => twoDigits(d.getHours()) + ":" + twoDigits(d.getMinutes());

/** YYYY-MM-DD HH:MM in local time. */
export function dateTimeText(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${twoDigits(d.getMonth() + 1)}-${twoDigits(d.getDate())} ${clockText(d)}`;
}
