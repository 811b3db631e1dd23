// Names and texts the conversion queue derives from its files and results.

export const ACCEPTED_EXTENSIONS = ["ogg", "mp3", "m4a", "aac", "flac", "wav", "aiff"] as const;
export const FILE_INPUT_ACCEPT = ACCEPTED_EXTENSIONS.map((ext) => "." + ext).join(",") + ",audio/*";

const LAST_EXTENSION = /\.([^.]+)$/;

/** The name less its last extension, and that extension lower-cased ("mp3" when there is none). */
export function splitName(name: string): { base: string; ext: string } {
  const match = LAST_EXTENSION.exec(name);
  if (!match) return { base: name, ext: "mp3" };
  return { base: name.slice(0, match.index), ext: match[1].toLowerCase() };
}

export function isAcceptedAudio(file: File): boolean {
  const lower = file.name.toLowerCase();
  if (ACCEPTED_EXTENSIONS.some((ext) => lower.endsWith("." + ext))) return true;
  return file.type.startsWith("audio/");
}

export function addedNote(name: string): string {
  return name.toLowerCase().endsWith("ogg") ? "OGG" : "通用格式";
}

/** "name.mp3", then "name (2).mp3", "name (3).mp3", ... */
export function numberedName(name: string, number: number): string {
  if (number <= 1) return name;
  const match = LAST_EXTENSION.exec(name);
  const stem = match ? name.slice(0, match.index) : name;
  const ext = match ? match[0] : "";
  return `${stem} (${number})${ext}`;
}

/** Folder and file name joined the way this system's paths are written. */
export function joinFolderPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : folder + "/" + name;
}

export function megabytesText(bytes: number): string {
  return (bytes / 1048576).toFixed(2);
}

/** An error object's message, or the plain text a native command rejects with. */
