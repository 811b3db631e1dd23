// The skin and theme attributes on the document's root element.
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

export function applyTheme(
  setting: Pick<Setting, "skin" | "theme"> | null,
  root = document.documentElement,
): void {
  const { skin, theme } = themeAttributes(setting, systemPrefersDark);
  root.setAttribute("data-skin", skin);
  root.setAttribute("data-theme", theme);
}
