// Where a song's audio is fetched from for a package: the stored local copy, then the cloud
// copy, then a web or same-origin address kept in `local_path`.
import { localdb } from "../../data/localdb";
import type { Song } from "../../data/records";
import { cloudAddress } from "../store/songSources";

async function fetchBlob(url: string): Promise<Blob> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.blob();
}

// A synced path can carry anything: only web addresses and the page's own files are fetched.
function pathAddress(path: string): string | null {
  const url = new URL(path, window.location.href);
  const web = url.protocol === "http:" || url.protocol === "https:";
  return web || url.origin === window.location.origin ? url.href : null;
}

/** The song's audio, or null when no source has it; throws when a source fails. */
export async function gatherSongAudio(song: Song): Promise<Blob | null> {
  const local = await localdb.localBlobs.get(song.id);
  if (local?.blob) return local.blob;
  if (song.cloud_key) {
    const url = await cloudAddress(song.cloud_key);
    if (!url) throw new Error("no cloud address");
    return fetchBlob(url);
  }
  if (song.local_path) {
    const url = pathAddress(song.local_path);
    if (!url) throw new Error("not a fetchable address");
    return fetchBlob(url);
  }
  return null;
}
