// What the live lock of the active playlist allows while a show is running.

export const LOCKED_CHANGE_NOTICE = "歌单已锁定，无法修改";
export const LOCKED_DELETE_NOTICE = "歌单已锁定，无法删除";

export type LockGuardedAction =
  | "renamePlaylist"
  | "updatePlaylist"
  | "deletePlaylist"
  | "updateSong"
  | "deleteSong"
  | "moveSong"
  | "reorderSongs";

/** Allowed, or refused with the notice to show (null: refused without a word). */
export type LockVerdict = { allowed: true } | { allowed: false; notice: string | null };

const ALLOWED: LockVerdict = { allowed: true };

// Toggling the lock itself or the card layout must stay possible on a locked playlist.
const LOCK_EXEMPT_KEYS = ["locked", "p1_mode"];

export function lockVerdict(
  locked: boolean,
  action: LockGuardedAction,
  patch: Record<string, unknown> = {},
): LockVerdict {
  if (!locked) return ALLOWED;
  switch (action) {
    case "updatePlaylist":
      if (LOCK_EXEMPT_KEYS.some((key) => Object.prototype.hasOwnProperty.call(patch, key))) {
        return ALLOWED;
      }
      return { allowed: false, notice: LOCKED_CHANGE_NOTICE };
    case "renamePlaylist":
    case "updateSong":
      return { allowed: false, notice: LOCKED_CHANGE_NOTICE };
    case "deletePlaylist":
    case "deleteSong":
      return { allowed: false, notice: LOCKED_DELETE_NOTICE };
    case "moveSong":
    case "reorderSongs":
      return { allowed: false, notice: null };
  }
}
