// Time texts: minutes never carry into hours, so 3725.5 s reads 62:05.500.

function pad(value: number, digits: number): string {
  return String(value).padStart(digits, "0");
}

/** "mm:ss.mmm" (or "mm:ss" without milliseconds); a negative value gets a leading "-". */
export function formatTime(seconds: number, withMs = true): string {
  if (!Number.isFinite(seconds)) return formatTime(0, withMs);
  if (seconds < 0) return "-" + formatTime(-seconds, withMs);
  if (withMs) {
    const totalMs = Math.round(seconds * 1000);
    const minutes = Math.floor(totalMs / 60000);
    const secs = Math.floor((totalMs % 60000) / 1000);
    return `${pad(minutes, 2)}:${pad(secs, 2)}.${pad(totalMs % 1000, 3)}`;
  }
  return `${pad(Math.trunc(seconds / 60), 2)}:${pad(Math.trunc(seconds % 60), 2)}`;
}

const LEADING_NUMBER = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;

function leadingNumber(part: string): number {
  const match = LEADING_NUMBER.exec(part);
  return match ? Number(match[0]) : NaN;
}

/**
 * Seconds from "s", "m:s" or "h:m:s", each part read as the number at its start; NaN when a
 * part is not a number or there are more than three. A leading "-" negates the whole time, so
 * the texts of formatTime read back as the same value.
 */
export function parseTime(text: string): number {
  const trimmed = text.trim();
  if (trimmed === "") return NaN;
  const parts = trimmed.split(":");
  if (parts.length > 3) return NaN;
  const values = parts.map(leadingNumber);
  if (values.some(Number.isNaN)) return NaN;
  const negative = trimmed.startsWith("-");
  if (negative) values[0] = -values[0];
  const magnitude = values.reduce((total, value) => total * 60 + value, 0);
  return negative ? -magnitude : magnitude;
}

/** "mm:ss" of a duration in milliseconds; negative durations read 00:00. */
export function formatMmSs(ms: number): string {
  const totalSeconds = Math.max(0, Math.floor(ms / 1000));
  if (!Number.isFinite(totalSeconds)) return "00:00";
  return `${pad(Math.floor(totalSeconds / 60), 2)}:${pad(totalSeconds % 60, 2)}`;
}

/** "mm:ss" of a length in milliseconds, to the nearest second: a 19.98 s file reads 00:20. */
export function formatLength(ms: number): string {
  return formatMmSs(Math.round(ms / 1000) * 1000);
}
