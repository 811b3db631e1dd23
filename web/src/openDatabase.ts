// Loaded by the page before the rest of its code: the first open of the database takes tens of
// milliseconds, and it runs while the other scripts load and the first screen renders. A
// failure shows again in the start-up's own reads.
import { localdb } from "./data/localdb";

localdb.open().catch(() => undefined);
