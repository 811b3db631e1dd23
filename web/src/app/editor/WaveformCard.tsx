// The waveform with its selection, zoom and cursor, and the selection's fields.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { CANVAS_HEIGHT, CANVAS_WIDTH, drawWaveform } from "./drawWaveform";
import {
  orderedSelection,
  selectionText,
  timeAtPointer,
  wheelZoom,
  withTypedEnd,
  withTypedStart,
} from "./editorMath";
import { TimeField } from "./TimeField";
import type { ClipEditor } from "./useClipEditor";

function accentColour(): string {
  return getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
}

export function WaveformCard({ editor }: { editor: ClipEditor }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const dragFrom = useRef<number | null>(null);
  const [resized, setResized] = useState(0);
  const { clip, selection, visible, cursor, duration, zoom } = editor;

  useEffect(() => {
    const onResize = () => setResized((n) => n + 1);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  useEffect(() => {
    const ctx = canvasRef.current?.getContext("2d");
    if (!ctx || !clip) return;
    drawWaveform(ctx, { clip, window: visible, selection, cursor, accent: accentColour() });
  }, [clip, selection, visible.start, visible.end, cursor, resized]);

  const timeAt = (clientX: number) => {
    const rect = canvasRef.current!.getBoundingClientRect();
    return timeAtPointer(visible, clientX, rect.left, rect.width);
  };

  // The wheel must be able to cancel scrolling, which React's passive listener cannot.
  const setZoom = editor.setZoom;
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const onWheel = (event: WheelEvent) => {
      if (!clip || !(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      const rect = canvas.getBoundingClientRect();
      const t = timeAtPointer(visible, event.clientX, rect.left, rect.width);
      const next = wheelZoom(duration, zoom, t, event.deltaY);
      setZoom(next.zoom, next.viewStart);
    };
    canvas.addEventListener("wheel", onWheel, { passive: false });
    return () => canvas.removeEventListener("wheel", onWheel);
  }, [clip, visible, duration, zoom, setZoom]);

  const onPointerDown = (event: PointerEvent) => {
    if (!clip) return;
    const t = timeAt(event.clientX);
    dragFrom.current = t;
    editor.setSelection({ a: t, b: t });
  };
  const onPointerMove = (event: PointerEvent) => {
    if (dragFrom.current === null) return;
    editor.setSelection({ a: dragFrom.current, b: timeAt(event.clientX) });
  };
  const endDrag = () => {
    dragFrom.current = null;
  };

  const range = selection ? orderedSelection(selection) : null;
  return (
    <div className="card clip-wave">
      <canvas
        ref={canvasRef}
        className="clip-canvas"
        width={CANVAS_WIDTH}
        height={CANVAS_HEIGHT}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerLeave={endDrag}
      />
      <div className="row wrap clip-selection-row">
        <span>
          选区：<span className="time clip-selection-text">{selectionText(selection)}</span>
        </span>
        <span className="spacer" />
        <TimeField
          label="起始"
          value={range?.start ?? null}
          onTime={(t) => selection && editor.setSelection(withTypedStart(selection, t))}
        />
        <TimeField
          label="结束"
          value={range?.end ?? null}
          onTime={(t) => selection && editor.setSelection(withTypedEnd(selection, t))}
        />
        <button
          type="button"
          className="btn sm"
          onClick={() => editor.setSelection({ a: 0, b: duration })}
        >
          全选
        </button>
        <button type="button" className="btn sm" onClick={() => editor.setSelection(null)}>
          清除
        </button>
        <button type="button" className="btn sm" onClick={() => editor.setZoom(1, 0)}>
          适应窗口
        </button>
      </div>
    </div>
  );
}
