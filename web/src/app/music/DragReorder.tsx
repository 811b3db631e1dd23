// Pointer drag-to-reorder: a press on a grip inside an element with `data-drag-id` becomes a
// drag after a 5-pixel move; releasing reports the dragged id and the id under the pointer.
import { useCallback, useEffect, useRef, useState, type PointerEvent } from "react";

export const DRAG_START_PX = 5;

export interface DragReorderOptions {
  onDrop: (dragId: string, overId: string | null) => void;
  disabled?: () => boolean;
}

export interface DragReorderState {
  draggingId: string | null;
  overId: string | null;
  handlePointerDown: (event: PointerEvent<Element>) => void;
}

function dragIdAt(target: EventTarget | Element | null): string | null {
  const element = target instanceof Element ? target.closest("[data-drag-id]") : null;
  return element?.getAttribute("data-drag-id") ?? null;
}

function dragIdUnder(x: number, y: number): string | null {
  return dragIdAt(document.elementFromPoint?.(x, y) ?? null);
}

/** The ids after moving `dragId` to the place of `overId`; null when nothing moves. */
export function reorderedIds(
  ids: string[],
  dragId: string,
  overId: string | null,
): string[] | null {
  if (!overId || dragId === overId) return null;
  const from = ids.indexOf(dragId);
  const to = ids.indexOf(overId);
  if (from < 0 || to < 0) return null;
  const next = ids.slice();
  next.splice(from, 1);
  next.splice(to, 0, dragId);
  return next;
}

interface Press {
  id: string;
  x: number;
  y: number;
  lastX: number;
  lastY: number;
  started: boolean;
}

export function DragReorder(options: DragReorderOptions): DragReorderState {
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [overId, setOverId] = useState<string | null>(null);
  const press = useRef<Press | null>(null);
  const latest = useRef(options);
  latest.current = options;

  useEffect(() => {
    const finish = (commit: boolean) => {
      const current = press.current;
      if (!current) return;
      press.current = null;
      document.body.style.userSelect = "";
      if (commit && current.started) {
        latest.current.onDrop(current.id, dragIdUnder(current.lastX, current.lastY));
      }
      setDraggingId(null);
      setOverId(null);
    };
    const onMove = (event: globalThis.PointerEvent) => {
      const current = press.current;
      if (!current) return;
      current.lastX = event.clientX;
      current.lastY = event.clientY;
      if (!current.started) {
        const far =
          Math.abs(event.clientX - current.x) >= DRAG_START_PX ||
          Math.abs(event.clientY - current.y) >= DRAG_START_PX;
        if (!far) return;
        current.started = true;
        setDraggingId(current.id);
      }
      event.preventDefault();
      setOverId(dragIdUnder(event.clientX, event.clientY));
    };
    const onUp = () => finish(true);
    const onCancel = () => finish(false);
    window.addEventListener("pointermove", onMove, { passive: false });
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onCancel);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onCancel);
      if (press.current) document.body.style.userSelect = "";
      press.current = null;
    };
  }, []);

  const handlePointerDown = useCallback((event: PointerEvent<Element>) => {
    if (latest.current.disabled?.()) return;
    const id = dragIdAt(event.currentTarget);
    if (!id) return;
    event.preventDefault();
    press.current = {
      id,
      x: event.clientX,
      y: event.clientY,
      lastX: event.clientX,
      lastY: event.clientY,
      started: false,
    };
    document.body.style.userSelect = "none";
  }, []);

  return { draggingId, overId, handlePointerDown };
}
