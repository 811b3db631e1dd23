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

/** Songs by title, digits by their value, case and accents ignored; equal titles keep order. */
export function sortedByTitle(songs: Song[]): Song[] {
  return songs.slice().sort((a, b) => titleCollator.compare(a.title, b.title));
}
