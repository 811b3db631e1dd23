// Linear level to dBFS for the meters, floored at -60.
const FLOOR_DB = -60;
const SILENT_LEVEL = 0.00001;

export function toDbfs(v: number): number {
  if (v <= SILENT_LEVEL) return FLOOR_DB;
  return Math.max(FLOOR_DB, 20 * Math.log10(v));
}
