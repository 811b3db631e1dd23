// A song's stored length comes from a probe at import; once the song is decoded its true length
// is known, and a stored length off by more than 10 ms is put right.
import { updateRecord } from "../../data/changes";
import type { Song } from "../../data/records";
import { songUrlCache, songUrlKey } from "./songUrlCache";
import type { StoreAccess } from "./storeAccess";

const LENGTH_TOLERANCE_MS = 10;

/**
 * Not an edit of the host's: it is made on a locked playlist too. The audio stays the same, so
 * the song keeps its cached address under its new version and is not decoded again.
 */
export async function correctStoredLength(
  { get }: StoreAccess,
  song: Song,
  decodedMs: number,
): Promise<void> {
  const stored = get().songs.find((s) => s.id === song.id);
  if (!stored || Math.abs(decodedMs - stored.duration_ms) <= LENGTH_TOLERANCE_MS) return;
  const written = await updateRecord("song", song.id, { duration_ms: Math.round(decodedMs) });
  if (!written) return;
  const cached = songUrlCache.get(song.id);
  if (cached?.key === songUrlKey(stored)) {
    const key = songUrlKey({ ...stored, version: Number(written.version) });
    songUrlCache.set(song.id, { key, url: cached.url });
  }
  await get().reload();
}
