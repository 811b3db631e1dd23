// Floating menus open at the pointer but never past the window's edge: a menu that would run
// off the right or the bottom moves left, or opens upwards from the pointer.
import { useLayoutEffect, useRef, useState } from "react";

const MARGIN_PX = 4;

export interface Place {
  left: number;
  top: number;
}

export function placeInWindow(
  at: { x: number; y: number },
  size: { width: number; height: number },
  window: { width: number; height: number },
): Place {
  const left = Math.max(MARGIN_PX, Math.min(at.x, window.width - size.width - MARGIN_PX));
  let top = at.y;
  if (at.y + size.height + MARGIN_PX > window.height) {
    top =
      at.y - size.height >= MARGIN_PX
        ? at.y - size.height
        : window.height - size.height - MARGIN_PX;
  }
  return { left, top: Math.max(MARGIN_PX, top) };
}

/** The ref for the panel and its place, measured before the first paint. */
export function useInWindow<T extends HTMLElement>(x: number, y: number) {
  const ref = useRef<T>(null);
  const [place, setPlace] = useState<Place>({ left: x, top: y });
  useLayoutEffect(() => {
    const panel = ref.current;
    if (!panel) return;
    const { width, height } = panel.getBoundingClientRect();
    setPlace(
      placeInWindow({ x, y }, { width, height }, { width: innerWidth, height: innerHeight }),
    );
  }, [x, y]);
  return { ref, place };
}
