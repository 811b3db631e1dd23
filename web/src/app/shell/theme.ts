// The skin and theme attributes on the document's root element.
import { KEY, readKey, writeKey } from "../../api/storage";
import type { Setting } from "../../data/records";

export const DEFAULT_SKIN = "azure";

export function themeAttributes(
  setting: Pick<Setting, "skin" | "theme"> | null,
  prefersDark: () => boolean,
): { skin: string; theme: string } {
  const skin = setting?.skin || DEFAULT_SKIN;
  const wanted = setting?.theme || "light";
  const theme = wanted === "auto" ? (prefersDark() ? "dark" : "light") : wanted;
  return { skin, theme };
}

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-color-scheme: dark)").matches
    : false;
}

type ThemeChoice = Pick<Setting, "skin" | "theme">;

// What the last settings chose; anything unreadable counts as no choice.
function lastChoice(): ThemeChoice | null {
  try {
    const stored: unknown = JSON.parse(readKey(KEY.lastTheme) ?? "null");
    if (!stored || typeof stored !== "object") return null;
    const { skin, theme } = stored as Record<string, unknown>;
    if (typeof skin !== "string" || typeof theme !== "string") return null;
    return { skin, theme: theme as ThemeChoice["theme"] };
  } catch {
    return null;
  }
}

/** Sets the attributes from the settings, or, before they are read, from the last ones seen. */
export function applyTheme(setting: ThemeChoice | null, root = document.documentElement): void {
  if (setting) {
    writeKey(KEY.lastTheme, JSON.stringify({ skin: setting.skin, theme: setting.theme }));
  }
  const { skin, theme } = themeAttributes(setting ?? lastChoice(), systemPrefersDark);
  root.setAttribute("data-skin", skin);
  root.setAttribute("data-theme", theme);
}
