// What this installation is, as boot left it in local storage.
import { KEY, readKey } from "../../api/storage";

// Read once when the page loads: a first desktop start writes the keys only after that.
export const IS_DESKTOP = readKey("pl_desktop_kernel") !== null;
export const IS_WINDOWS = IS_DESKTOP && readKey(KEY.platform) === "win";

/** The program's version, read afresh each time. */
export function versionText(): string {
  return readKey(KEY.appVersion) || "1.0.0";
}
