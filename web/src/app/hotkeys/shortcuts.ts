// The keyboard actions, their default keys, and bindings as texts: an optional "Mod+" (any of
// Meta, Ctrl, Alt) and the physical key code.
export type ShortcutKey =
  | "play_pause"
  | "prev"
  | "next"
  | "seek_back"
  | "seek_fwd"
  | "vol_up"
  | "vol_down"
  | "mute"
  | "lock"
  | "palette"
  | "remote_next"
  | "remote_prev";

export interface ShortcutAction {
  key: ShortcutKey;
  label: string;
  group: string;
}

export const SHORTCUT_GROUPS = ["播放", "音量", "界面", "司仪宝"];

export const SHORTCUT_ACTIONS: ShortcutAction[] = [
  { key: "play_pause", label: "播放 / 暂停", group: "播放" },
  { key: "prev", label: "上一首", group: "播放" },
  { key: "next", label: "下一首", group: "播放" },
  { key: "seek_back", label: "快退 5 秒", group: "播放" },
  { key: "seek_fwd", label: "快进 5 秒", group: "播放" },
  { key: "vol_up", label: "音量 +5%", group: "音量" },
  { key: "vol_down", label: "音量 -5%", group: "音量" },
  { key: "mute", label: "静音切换", group: "音量" },
  { key: "lock", label: "锁定 / 解锁歌单", group: "界面" },
  { key: "palette", label: "全局搜索 / 命令面板", group: "界面" },
  { key: "remote_next", label: "司仪宝·下一首（翻页键）", group: "司仪宝" },
  { key: "remote_prev", label: "司仪宝·上一首（回翻键）", group: "司仪宝" },
];

export const DEFAULT_SHORTCUTS: Record<ShortcutKey, string> = {
  play_pause: "Space",
  prev: "Mod+ArrowLeft",
  next: "Mod+ArrowRight",
  seek_back: "ArrowLeft",
  seek_fwd: "ArrowRight",
  vol_up: "ArrowUp",
  vol_down: "ArrowDown",
  mute: "KeyM",
  lock: "Mod+KeyL",
  palette: "Mod+KeyK",
  remote_next: "PageUp",
  remote_prev: "PageDown",
};

/**
 * The defaults overlaid with the user's bindings. A stored value that is not an object counts
 * as no bindings; an entry that is not a text is kept and never matches a key press.
 */
export function effectiveBindings(stored: unknown): Record<ShortcutKey, unknown> {
  const own = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  return { ...DEFAULT_SHORTCUTS, ...(own as Record<string, unknown>) };
}

export function eventToBinding(
  event: Pick<KeyboardEvent, "metaKey" | "ctrlKey" | "altKey" | "code">,
): string {
  return (event.metaKey || event.ctrlKey || event.altKey ? "Mod+" : "") + event.code;
}

const KEY_NAMES: Record<string, string> = {
  Space: "空格",
  ArrowLeft: "←",
  ArrowRight: "→",
  ArrowUp: "↑",
  ArrowDown: "↓",
  PageUp: "PageUp",
  PageDown: "PageDown",
  Escape: "Esc",
  Enter: "Enter",
  Comma: ",",
  Period: ".",
  Slash: "/",
  Semicolon: ";",
  Quote: "'",
  BracketLeft: "[",
  BracketRight: "]",
};

export function bindingLabel(binding: string): string {
  const mod = binding.startsWith("Mod+");
  const code = mod ? binding.slice(4) : binding;
  let key: string;
  if (code.startsWith("Key")) key = code.slice(3);
  else if (code.startsWith("Digit")) key = code.slice(5);
  else key = KEY_NAMES[code] ?? code;
  return (mod ? "⌘/Ctrl + " : "") + key;
}

const TEXT_INPUT_TYPES = new Set([
  "text",
  "search",
  "email",
  "url",
  "tel",
  "password",
  "number",
  "date",
  "time",
  "datetime-local",
  "month",
  "week",
]);

// Keys a focused slider or select moves itself by; Space stays the global play/pause there.
const SLIDER_KEYS = new Set([
  "ArrowLeft",
  "ArrowRight",
  "ArrowUp",
  "ArrowDown",
  "Home",
  "End",
  "PageUp",
  "PageDown",
]);

/** Marks a part of the page whose focused controls take Space as a press of their own. */
export const OWN_SPACE_ATTRIBUTE = "data-own-space";

const PRESSABLE = "button, select, input, a[href], [role=button]";

const hasModifier = (event: KeyboardEvent) => event.metaKey || event.ctrlKey || event.altKey;

/**
 * A key the focused control acts on itself: typing into a field, moving a slider or a select's
 * choice, or Space on a control of a part that must never start the music by accident.
 */
export function keyBelongsToTarget(event: KeyboardEvent): boolean {
  const target = event.target;
  if (isTextTarget(target)) return true;
  if (!(target instanceof HTMLElement)) return false;
  if (
    event.code === "Space" &&
    target.matches(PRESSABLE) &&
    target.closest(`[${OWN_SPACE_ATTRIBUTE}]`)
  )
    return true;
  const movesItself =
    (target instanceof HTMLInputElement && target.type === "range") ||
    target instanceof HTMLSelectElement;
  return movesItself && !hasModifier(event) && SLIDER_KEYS.has(event.code);
}

/** A field that takes typed keys for itself. */
export function isTextTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type);
  return false;
}
