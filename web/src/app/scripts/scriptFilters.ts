// What the script library lists: the filter column, the search and the category of new scripts.
import type { Script, ScriptCategory } from "../../data/records";

/** "all", "fav" or a category id. */
export type ScriptFilter = string;

export interface FilterEntry {
  filter: ScriptFilter;
  label: string;
  count: number;
}

export function visibleScripts(scripts: Script[]): Script[] {
  return scripts.filter((s) => !s.deleted_at);
}

export function listedCategories(categories: ScriptCategory[]): ScriptCategory[] {
  return categories.filter((c) => !c.deleted_at);
}

function passesFilter(script: Script, filter: ScriptFilter): boolean {
  if (filter === "all") return true;
  if (filter === "fav") return Boolean(script.is_favorite);
  return script.category_id === filter;
}

// Lower-cased title and body per record object: records are replaced, never changed, on reload,
// so a keystroke does not lower-case the whole library again.
const lowered = new WeakMap<Script, { title: string; content: string }>();

function lowerCased(s: Script) {
  let texts = lowered.get(s);
  if (!texts) {
    texts = { title: (s.title || "").toLowerCase(), content: (s.content || "").toLowerCase() };
    lowered.set(s, texts);
  }
  return texts;
}

/** The visible scripts that pass the filter and whose title or body holds the search text. */
export function shownScripts(visible: Script[], filter: ScriptFilter, search: string): Script[] {
  const needle = search.trim().toLowerCase();
  return visible.filter((s) => {
    if (!passesFilter(s, filter)) return false;
    if (!needle) return true;
    const texts = lowerCased(s);
    return texts.title.includes(needle) || texts.content.includes(needle);
  });
}

export function filterEntries(visible: Script[], categories: ScriptCategory[]): FilterEntry[] {
  const perCategory = new Map<string, number>();
  let favourites = 0;
  for (const s of visible) {
    if (s.is_favorite) favourites++;
    if (s.category_id) perCategory.set(s.category_id, (perCategory.get(s.category_id) ?? 0) + 1);
  }
  return [
    { filter: "all", label: "全部", count: visible.length },
    { filter: "fav", label: "收藏", count: favourites },
    ...categories.map((c) => ({ filter: c.id, label: c.name, count: perCategory.get(c.id) ?? 0 })),
  ];
}

/** A new script goes to the chosen category, else to the first one, else to none. */
export function targetCategory(filter: ScriptFilter, categories: ScriptCategory[]): string | null {
  if (filter !== "all" && filter !== "fav") return filter;
  return categories[0]?.id ?? null;
}

/** "AI 台词 2026/1/5": the local date without leading zeros. */
export function aiScriptTitle(now: Date): string {
  return `AI 台词 ${now.getFullYear()}/${now.getMonth() + 1}/${now.getDate()}`;
}
