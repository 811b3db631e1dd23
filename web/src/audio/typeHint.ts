// Which audio types the web engine is not trusted to decode, judged from a MIME type, a file
// name, a path or URL, or a bare format name.

const UNFRIENDLY_MIME_WORDS = [
  "flac",
  "x-flac",
  "ogg",
  "x-ogg",
  "opus",
  "x-opus",
  "ape",
  "x-ape",
  "wma",
  "x-ms-wma",
  "wavpack",
  "x-wavpack",
  "amr",
  "ac3",
  "dts",
  "mka",
];

const UNFRIENDLY_EXTENSIONS = [
  "flac",
  "ogg",
  "oga",
  "opus",
  "ape",
  "wma",
  "wv",
  "tta",
  "mka",
  "amr",
  "ac3",
  "dts",
];

export const BROWSER_UNFRIENDLY_AUDIO = new RegExp(
  `^(?:audio|application)/(?:${UNFRIENDLY_MIME_WORDS.join("|")})(?![A-Za-z0-9_])` +
    `|\\.(?:${UNFRIENDLY_EXTENSIONS.join("|")})(?:$|[?#])` +
    `|^(?:${UNFRIENDLY_EXTENSIONS.join("|")})$`,
  "i",
);

/** The trimmed hint; "application/octet-stream" says nothing and counts as no hint. */
export function normalizeTypeHint(hint: string | null | undefined): string {
  if (hint == null) return "";
  const trimmed = hint.trim();
  return trimmed.toLowerCase() === "application/octet-stream" ? "" : trimmed;
}

/** True for an empty hint and for every hint the unfriendly test does not match. */
export function isBrowserFriendlyType(hint: string): boolean {
  const trimmed = hint.trim();
  return trimmed === "" || !BROWSER_UNFRIENDLY_AUDIO.test(trimmed);
}
