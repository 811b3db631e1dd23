// Cuts of user text that never leave half of a surrogate pair behind.

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** At most `units` UTF-16 code units of `text`, one fewer when the cut would split a pair. */
export function cutUnits(text: string, units: number): string {
  if (text.length <= units) return text;
  const end = units > 0 && isHighSurrogate(text.charCodeAt(units - 1)) ? units - 1 : units;
  return text.slice(0, end);
}

/**
 * The start of a long text for a preview of a few lines: enough to fill them, never splitting a
 * pair, so rendering a card does not lay out a whole script.
 */
export function previewCut(text: string, units = 240): string {
  const cut = cutUnits(text, units);
  return cut.length < text.length ? cut + "…" : cut;
}
