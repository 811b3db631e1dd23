// The music view's rules: which dropped files count as audio, search and the title sort.
import type { Song } from "../../data/records";

const AUDIO_NAME = /\.(mp3|wav|m4a|aac|flac|ogg|aiff|wma)$/i;

export const IMPORT_ACCEPT = "audio/*,.mp3,.wav,.m4a,.aac,.flac,.ogg,.aiff";

/** A dropped file the view hands on: an audio type or a known audio extension. */
export function isAcceptedAudioFile(file: { name: string; type: string }): boolean {
  return file.type.startsWith("audio/") || AUDIO_NAME.test(file.name);
}

// Lower-cased title and artist per record object: records are replaced, never changed, on
// reload, so a keystroke does not lower-case the whole playlist again.
const searchKeys = new WeakMap<Song, string>();

function searchKey(song: Song): string {
  let key = searchKeys.get(song);
  if (key === undefined) {
    // A line break cannot be typed into the field, so no match spans the two.
    key = `${song.title.toLowerCase()}\n${(song.artist || "").toLowerCase()}`;
    searchKeys.set(song, key);
  }
  return key;
}

/** Songs whose title or artist contains the trimmed, lower-cased search text. */
export function filterSongs(songs: Song[], search: string): Song[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return songs;
  return songs.filter((s) => searchKey(s).includes(needle));
}

const titleCollator = new Intl.Collator("zh-Hans-CN", { numeric: true, sensitivity: "base" });

const byTitle = (a: Song, b: Song) => titleCollator.compare(a.title, b.title);

const SLICE_MS = 8;

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * Songs by title, digits by their value, case and accents ignored; equal titles keep order.
 * A merge sort that awaits `pause` whenever a slice has run `sliceMs`: the collator costs tens
 * of milliseconds over thousands of titles, and the page keeps drawing meanwhile.
 */
export async function sortedByTitle(
  songs: Song[],
  pause: () => Promise<void> = nextTask,
  sliceMs = SLICE_MS,
): Promise<Song[]> {
  const count = songs.length;
  let from = songs.slice();
  let to = new Array<Song>(count);
  let sliceStart = performance.now();
  for (let width = 1; width < count; width *= 2) {
    for (let low = 0; low < count; low += 2 * width) {
      const middle = Math.min(low + width, count);
      const high = Math.min(low + 2 * width, count);
      let left = low;
      let right = middle;
      let out = low;
      // The right side goes first only when strictly smaller, so equal titles keep their order.
      while (left < middle && right < high) {
        to[out++] = byTitle(from[right], from[left]) < 0 ? from[right++] : from[left++];
      }
      while (left < middle) to[out++] = from[left++];
      while (right < high) to[out++] = from[right++];
      if (performance.now() - sliceStart >= sliceMs) {
        await pause();
        sliceStart = performance.now();
      }
    }
    [from, to] = [to, from];
  }
  return from;
}
