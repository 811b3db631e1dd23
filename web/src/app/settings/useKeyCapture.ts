// While an action waits for its new key, every key press on the window belongs to the capture:
// it is taken before any other handler, so it reaches neither fields nor the global hotkeys.
import { useEffect } from "react";
import { eventToBinding } from "../hotkeys/shortcuts";

const MODIFIER_KEYS = new Set(["Control", "Alt", "Meta"]);

export function useKeyCapture(
  active: boolean,
  onBinding: (binding: string) => void,
  onCancel: () => void,
): void {
  useEffect(() => {
    if (!active) return;
    const take = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (MODIFIER_KEYS.has(event.key)) return;
      // The "修改" button keeps the focus otherwise, and the next Space would press it again.
      if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
      if (event.code === "Escape") onCancel();
      else onBinding(eventToBinding(event));
    };
    window.addEventListener("keydown", take, true);
    return () => window.removeEventListener("keydown", take, true);
  }, [active, onBinding, onCancel]);
}
