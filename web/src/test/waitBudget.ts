// vi.waitFor gives up after one second unless told otherwise; on a machine whose cores are all
// busy the awaited result can take longer, so every wait in the suite gets ten.
import { vi } from "vitest";

const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback, options) =>
  waitFor(
    callback,
    typeof options === "number" ? options : { timeout: 10_000, ...options },
  )) as typeof vi.waitFor;
