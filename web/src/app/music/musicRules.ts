// The music view's rules: which dropped files count as audio, search and the title sort.
import type { Song } from "../../data/records";

const AUDIO_NAME = /\.(mp3|wav|m4a|aac|flac|ogg|aiff|wma)$/i;

export const IMPORT_ACCEPT = "audio/*,.mp3,.wav,.m4a,.aac,.flac,.ogg,.aiff";

/** A dropped file the view hands on: an audio type or a known audio extension. */
export function isAcceptedAudioFile(file: { name: string; type: string }): boolean {
  return file.type.startsWith("audio/") || AUDIO_NAME.test(file.name);
}

/** Songs whose title or artist contains the trimmed, lower-cased search text. */
export function filterSongs(songs: Song[], search: string): Song[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return songs;
  return songs.filter(
    (s) =>
      s.title.toLowerCase().includes(needle) || (s.artist || "").toLowerCase().includes(needle),
  );
}

const titleCollator = new Intl.Collator("zh-Hans-CN", { numeric: true, sensitivity: "base" });

/** Songs by title, digits by their value, case and accents ignored; equal titles keep order. */
export function sortedByTitle(songs: Song[]): Song[] {
  return songs.slice().sort((a, b) => titleCollator.compare(a.title, b.title));
}
