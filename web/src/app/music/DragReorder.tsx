// Pointer drag-to-reorder: a drag starts from a grip inside an element with `data-drag-id`,
// begins after a 5-pixel move, and reports at its end the dragged id and the id under the pointer.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from "react";

const START_DISTANCE = 5;

export interface DragReorderOptions {
  onDrop(dragId: string, overId: string | null): void;
  disabled?: () => boolean;
}

interface Drag {
  id: string;
  x: number;
  y: number;
  lastX: number;
  lastY: number;
  started: boolean;
  userSelect: string;
}

function dragIdOf(target: Element | null): string | null {
  return target?.closest("[data-drag-id]")?.getAttribute("data-drag-id") ?? null;
}

export function DragReorder(options: DragReorderOptions) {
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [overId, setOverId] = useState<string | null>(null);
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const drag = useRef<Drag | null>(null);

  useEffect(() => {
    const idAt = (x: number, y: number) => dragIdOf(document.elementFromPoint(x, y));
    const move = (e: PointerEvent) => {
      const d = drag.current;
      if (!d) return;
      d.lastX = e.clientX;
      d.lastY = e.clientY;
      if (!d.started) {
        const far =
          Math.abs(e.clientX - d.x) >= START_DISTANCE ||
          Math.abs(e.clientY - d.y) >= START_DISTANCE;
        if (!far) return;
        d.started = true;
        setDraggingId(d.id);
      }
      e.preventDefault();
      setOverId(idAt(e.clientX, e.clientY));
    };
    const end = (commit: boolean) => {
      const d = drag.current;
      if (!d) return;
      drag.current = null;
      document.body.style.userSelect = d.userSelect;
      if (commit && d.started) optionsRef.current.onDrop(d.id, idAt(d.lastX, d.lastY));
      setDraggingId(null);
      setOverId(null);
    };
    const up = () => end(true);
    const cancel = () => end(false);
    window.addEventListener("pointermove", move, { passive: false });
    window.addEventListener("pointerup", up);
    window.addEventListener("pointercancel", cancel);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      window.removeEventListener("pointercancel", cancel);
    };
  }, []);

  // Stable, so rows that receive it can skip re-rendering.
  const handlePointerDown = useCallback((e: ReactPointerEvent) => {
    if (optionsRef.current.disabled?.()) return;
    const id = dragIdOf(e.target as Element);
    if (id === null) return;
    e.preventDefault();
    drag.current = {
      id,
      x: e.clientX,
      y: e.clientY,
      lastX: e.clientX,
      lastY: e.clientY,
      started: false,
      userSelect: document.body.style.userSelect,
    };
    document.body.style.userSelect = "none";
  }, []);

  return { draggingId, overId, handlePointerDown };
}
