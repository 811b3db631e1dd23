// Which dropped or picked files count as audio, and the titles their names give.
const AUDIO_EXTENSION = /\.(?:mp3|wav|m4a|aac|flac|ogg|aiff)$/i;

export function isAcceptedAudio(file: { name: string; type: string }): boolean {
  return file.type.startsWith("audio/") || AUDIO_EXTENSION.test(file.name);
}

/** The name without its last extension, when at least one character follows the dot. */
export function titleFromFileName(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot >= 0 && dot < name.length - 1 ? name.slice(0, dot) : name;
}
