// The bar's waveform: shows the play position and seeks on click or drag. It is the only part
// of the bar that follows the position, so nothing around it re-renders while playing; it
// re-renders per thousandth of the song (at most 30 times a second) and repaints the canvas
// only when a bar turns played, the canvas is resized or the skin changes (whose colours it
// reads once per skin).
import { useCallback, useLayoutEffect, useRef, useState, type PointerEvent } from "react";
import { formatMmSs } from "../../audio/timeText";
import { playPosition, usePlayPositionMs } from "../../audio/playPosition";
import type { Song } from "../../data/records";
import { useAppStore } from "../store/appStore";
import { drawnProgress, pointerFraction, progressPercent, segmentMarker } from "./barGeometry";
import { drawWaveform } from "./drawWaveform";
import { readWaveColours, type WaveColours } from "./waveColours";

const PROGRESS_STEPS = 1000;
const SHORTEST_STEP_MS = 33;

/**
 * Redraws the canvas when `draw` or `skin` (whose colours it paints in) changes and whenever its
 * displayed box changes size.
 */
function useCanvasDrawing(
  canvas: React.RefObject<HTMLCanvasElement | null>,
  draw: (canvas: HTMLCanvasElement) => void,
  skin: string,
) {
  const latest = useRef(draw);
  useLayoutEffect(() => {
    latest.current = draw;
    if (canvas.current) draw(canvas.current);
  }, [canvas, draw, skin]);
  useLayoutEffect(() => {
    const element = canvas.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => latest.current(element));
    observer.observe(element);
    return () => observer.disconnect();
  }, [canvas]);
}

interface Props {
  song: Song | null;
  peaks: number[];
  onSeek: (ms: number) => void;
}

export function WaveProgress({ song, peaks, onSeek }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const total = song?.duration_ms || 0;
  const positionMs = usePlayPositionMs(
    playPosition,
    Math.max(SHORTEST_STEP_MS, total / PROGRESS_STEPS),
  );
  const [dragFraction, setDragFraction] = useState<number | null>(null);
  const [hoverFraction, setHoverFraction] = useState<number | null>(null);
  const dragging = dragFraction !== null;
  const progress = progressPercent(song ? positionMs : 0, total, dragFraction);
  const seekable = song !== null && total > 0;
  const drawn = drawnProgress(peaks.length, progress);
  const skin = useAppStore((s) => `${s.setting?.skin}/${s.setting?.theme}`);

  const colours = useRef<{ skin: string; of: WaveColours } | null>(null);
  const draw = useCallback(
    (element: HTMLCanvasElement) => {
      if (colours.current?.skin !== skin) colours.current = { skin, of: readWaveColours(element) };
      drawWaveform(element, peaks, drawn, colours.current.of);
    },
    [peaks, drawn, skin],
  );
  useCanvasDrawing(canvas, draw, skin);

  const fractionOf = (event: PointerEvent<HTMLDivElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    return pointerFraction(event.clientX, box.left, box.width);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (!seekable) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDragFraction(fractionOf(event));
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!seekable) return;
    const fraction = fractionOf(event);
    setHoverFraction(fraction);
    if (dragging) setDragFraction(fraction);
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const fraction = fractionOf(event);
    setDragFraction(null);
    if (!dragging || !seekable) return;
    onSeek(fraction * total);
  };

  const marker = segmentMarker(song);
  const tipFraction = dragging ? dragFraction : hoverFraction;
  const showTip = tipFraction !== null && (dragging || total > 0);
  return (
    <div
      className="pb-wave"
      title="点击 / 拖动跳转"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => setDragFraction(null)}
      onPointerLeave={() => {
        if (!dragging) setHoverFraction(null);
      }}
    >
      <canvas ref={canvas} className="pb-wave-canvas" data-progress={progress.toFixed(2)} />
      {marker && (
        <div
          className="pb-segment"
          style={{ left: `${marker.leftPercent}%`, width: `${marker.widthPercent}%` }}
        />
      )}
      <div className="pb-thumb" style={{ left: `${progress}%` }} />
      {showTip && (
        <div className="pb-tip" style={{ left: `${tipFraction * 100}%` }}>
          {formatMmSs(tipFraction * total)}
        </div>
      )}
    </div>
  );
}
