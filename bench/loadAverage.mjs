// The machine's load averages over 1, 5 and 15 minutes, as every benchmark prints them beside
// its figures.
import { loadavg } from "node:os";

export const loadAverage = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");
