// The hotkey scheme file: writing the stored bindings and reading a chosen file back.
import { SHORTCUT_ACTIONS } from "../hotkeys/shortcuts";
import { utcDate } from "./fileDates";

export const SCHEME_KIND = "orvane-hotkeys";

export function schemeFileName(now = new Date()): string {
  return `快捷键方案-${utcDate(now)}.json`;
}

export function schemeText(stored: unknown): string {
  const shortcuts = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  return JSON.stringify({ kind: SCHEME_KIND, version: 1, shortcuts }, null, 2);
}

const KNOWN_ACTIONS = new Set<string>(SHORTCUT_ACTIONS.map((action) => action.key));

/**
 * The bindings of a scheme file, or null when the text is not one. Only known actions whose
 * binding is a text or null are kept, so a crafted file cannot plant other values in the setting.
 */
export function parseScheme(text: string): Record<string, string | null> | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return null;
  const file = parsed as { kind?: unknown; shortcuts?: unknown };
  if (file.kind !== SCHEME_KIND) return null;
  const shortcuts = file.shortcuts;
  if (!shortcuts || typeof shortcuts !== "object" || Array.isArray(shortcuts)) return null;
  const kept: Record<string, string | null> = {};
  for (const [key, value] of Object.entries(shortcuts)) {
    if (KNOWN_ACTIONS.has(key) && (typeof value === "string" || value === null)) kept[key] = value;
  }
  return kept;
}
