// The host's own run-down templates in local storage, and the one-line-per-item text form in
// which every template is edited.
import type { RundownTemplate, TemplateItem } from "./templateTypes";

export const CUSTOM_TEMPLATES_KEY = "ov-custom-templates";

const BARS = /[｜|]/;
const DIGITS = /^[0-9]+$/;

function isText(value: unknown): value is string {
  return typeof value === "string";
}

function validItem(value: unknown): TemplateItem | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (!isText(v.title)) return null;
  const item: TemplateItem = { title: v.title };
  if (v.duration_min !== undefined && v.duration_min !== null) {
    if (!Number.isInteger(v.duration_min) || (v.duration_min as number) < 0) return null;
    item.duration_min = v.duration_min as number;
  }
  if (v.owner !== undefined && v.owner !== null) {
    if (!isText(v.owner)) return null;
    if (v.owner) item.owner = v.owner;
  }
  if (isText(v.notes) && v.notes) item.notes = v.notes;
  return item;
}

/** One stored entry as a custom template, or null when it is malformed. */
function validTemplate(value: unknown): RundownTemplate | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (!isText(v.id) || !isText(v.name) || !Array.isArray(v.items)) return null;
  const items = v.items.map(validItem);
  if (items.some((item) => item === null)) return null;
  return {
    id: v.id,
    name: v.name,
    desc: isText(v.desc) ? v.desc : "",
    items: items as TemplateItem[],
    custom: true,
  };
}

/** The stored custom templates; malformed entries are left out, unreadable storage gives none. */
export function loadCustomTemplates(storage: Storage = localStorage): RundownTemplate[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage.getItem(CUSTOM_TEMPLATES_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.map(validTemplate).filter((t): t is RundownTemplate => t !== null);
}

export function saveCustomTemplates(list: RundownTemplate[], storage: Storage = localStorage) {
  storage.setItem(CUSTOM_TEMPLATES_KEY, JSON.stringify(list));
}

/** "title｜minutes｜owner" per item; notes have no column. */
export function templateItemsToText(template: Pick<RundownTemplate, "items">): string {
  return template.items
    .map(
      (item) => `${item.title}｜${item.duration_min ? item.duration_min : ""}｜${item.owner ?? ""}`,
    )
    .join("\n");
}

export function parseTemplateText(raw: string): TemplateItem[] {
  return raw
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "")
    .map((line) => {
      const [title = "", minutes = "", owner = ""] = line.split(BARS).map((part) => part.trim());
      const item: TemplateItem = { title: title || "未命名环节" };
      if (DIGITS.test(minutes)) item.duration_min = Number(minutes);
      if (owner) item.owner = owner;
      return item;
    });
}

export interface TemplateForm {
  id?: string;
  name: string;
  desc: string;
  raw: string;
}

export type SaveResult =
  { ok: true; list: RundownTemplate[]; notice: string } | { ok: false; warning: string };

/** The list after saving the editor's form, or the warning that keeps the editor open. */
export function saveTemplateForm(
  list: RundownTemplate[],
  form: TemplateForm,
  now = Date.now(),
): SaveResult {
  const name = form.name.trim();
  if (!name) return { ok: false, warning: "请填写模板名称" };
  const items = parseTemplateText(form.raw);
  if (items.length === 0) return { ok: false, warning: "至少写一行环节" };
  const desc = form.desc.trim() || "自定义模板";
  if (form.id) {
    return {
      ok: true,
      list: list.map((t) => (t.id === form.id ? { ...t, name, desc, items } : t)),
      notice: "模板已更新",
    };
  }
  const created: RundownTemplate = { id: "ct" + now, name, desc, items, custom: true };
  return { ok: true, list: [...list, created], notice: "模板已保存，可直接套用" };
}
