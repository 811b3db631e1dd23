// The real lumaro-cloud on the address the embedded page is built for, with a fresh data folder
// and the program's page origin allowed.
import { startCloud as startCloudOn } from "../../e2e-browser/support/cloud.mjs";

export const PAGE_ORIGIN = "app://localhost";
export const CLOUD_PORT = 8787;

export function startCloud() {
  return startCloudOn({ origins: [PAGE_ORIGIN], port: CLOUD_PORT });
}
