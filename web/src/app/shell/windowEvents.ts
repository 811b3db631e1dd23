// What the frame does when other modules raise their window events.
import { KEY, readKey } from "../../api/storage";
import { EMPTY_BRANDING, type AppData, type ForcedUpdate } from "../store/appState";

export const OPEN_PROFILE_EVENT = "pl:open-profile-edit";

function text(value: unknown): string | undefined {
  return typeof value === "string" && value ? value : undefined;
}

/** The forced update named by an event's detail, filling what it leaves out. */
export function forcedUpdateFrom(detail: unknown): ForcedUpdate {
  const d = (detail && typeof detail === "object" ? detail : {}) as Record<string, unknown>;
  return {
    current: text(d.current) ?? readKey(KEY.appVersion) ?? "0.0.0",
    latest: text(d.latest) ?? "",
    url: text(d.url) ?? "",
    notes: text(d.notes) ?? "",
  };
}

/** A lost session shows the sign-in screen but keeps the lists, the database and the refresh token. */
export function signedOutState(): Partial<AppData> {
  return {
    logged: false,
    profile: null,
    currentSongId: null,
    playing: false,
    loadingSongId: null,
    branding: { ...EMPTY_BRANDING },
  };
}
