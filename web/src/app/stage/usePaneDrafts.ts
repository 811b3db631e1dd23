// The texts typed in the memo and script panes, each saved 600 ms after the last keystroke, at
// once when the item (or its script) changes and at once when the view closes.
import { useLayoutEffect, useState } from "react";
import type { Script } from "../../data/records";
import { usePendingSave } from "../../lib/pendingSave";
import { useAppStore } from "../store/appStore";

export function useMemoDraft(itemId: string | null) {
  const updateRundownItem = useAppStore((s) => s.updateRundownItem);
  const [memo, setMemo] = useState("");
  const { saver, saving } = usePendingSave<string>(
    (id, text) => void updateRundownItem(id, { memo: text }),
  );

  useLayoutEffect(() => {
    saver.flush();
    const item = useAppStore.getState().rundownItems.find((i) => i.id === itemId);
    setMemo(item?.memo ?? "");
  }, [itemId, saver]);

  function change(text: string) {
    setMemo(text);
    if (itemId) saver.schedule(itemId, text);
  }

  return { memo, saving, change };
}

export function useScriptDraft(itemId: string | null, script: Script | null, editMode: boolean) {
  const updateScript = useAppStore((s) => s.updateScript);
  const [text, setText] = useState("");
  const { saver } = usePendingSave<string>((id, content) => void updateScript(id, { content }));
  const scriptId = script?.id ?? null;

  useLayoutEffect(() => {
    saver.flush();
    const stored = useAppStore.getState().scripts.find((s) => s.id === scriptId);
    setText(stored?.content ?? "");
  }, [itemId, scriptId, saver]);

  function change(next: string) {
    setText(next);
    if (!editMode || !scriptId) return;
    const stored = useAppStore.getState().scripts.find((s) => s.id === scriptId);
    if (!stored) return;
    // Typing back to the stored text leaves nothing to write.
    if (next === (stored.content ?? "")) saver.cancel();
    else saver.schedule(scriptId, next);
  }

  /** Puts a whole new text in at once; an older pending save must not overwrite it later. */
  async function replace(next: string) {
    if (!scriptId) return;
    saver.cancel();
    setText(next);
    await updateScript(scriptId, { content: next });
  }

  return { text, change, replace };
}
