// "区间播放": choose the part of a song that plays, on its waveform or by typing, with a preview.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from "react";
import { formatLength, formatMmSs } from "../../audio/timeText";
import type { Song } from "../../data/records";
import { IconPlay, IconStop } from "../icons";
import { useAppStore } from "../store/appStore";
import { ModalCard } from "../dialogs/ModalCard";
import { drawSegment, SEGMENT_CANVAS_HEIGHT, SEGMENT_CANVAS_WIDTH } from "./drawSegment";
import { SegmentPreview } from "./segmentPreview";
import {
  effectiveBounds,
  endAt,
  hitHandle,
  initialBounds,
  loadedBounds,
  msAtX,
  segmentPatch,
  splitTime,
  startAt,
  typedMs,
  type Handle,
} from "./segmentRules";
import { TimeInput } from "./TimeInput";
import { useSegmentAudio } from "./useSegmentAudio";

function usePreview(): { preview: SegmentPreview; previewing: boolean } {
  const [previewing, setPreviewing] = useState(false);
  const [preview] = useState(() => new SegmentPreview(setPreviewing));
  useEffect(() => () => preview.close(), [preview]);
  return { preview, previewing };
}

export function SegmentEditor(props: { song: Song; onClose: () => void }) {
  const { song, onClose } = props;
  const updateSong = useAppStore((s) => s.updateSong);
  const [bounds, setBounds] = useState(() => initialBounds(song));
  const audio = useSegmentAudio(song, (buffer) =>
    setBounds(loadedBounds(song, Math.round(buffer.duration * 1000))),
  );
  const { preview, previewing } = usePreview();
  const [dragged, setDragged] = useState<Handle | null>(null);
  const [cursor, setCursor] = useState("default");
  const canvas = useRef<HTMLCanvasElement>(null);

  const total = audio.buffer ? Math.round(audio.buffer.duration * 1000) : song.duration_ms || 0;
  const shown = effectiveBounds(bounds.start, bounds.end, total);

  useLayoutEffect(() => {
    if (canvas.current) drawSegment(canvas.current, audio.peaks, shown, total);
  });

  const canvasX = (event: MouseEvent<HTMLCanvasElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - box.left, width: box.width };
  };
  const onMouseDown = (event: MouseEvent<HTMLCanvasElement>) => {
    if (!audio.buffer) return;
    const { x, width } = canvasX(event);
    setDragged(hitHandle(x, width, shown, total));
  };
  const onMouseMove = (event: MouseEvent<HTMLCanvasElement>) => {
    const { x, width } = canvasX(event);
    if (!dragged) {
      setCursor(hitHandle(x, width, shown, total) ? "ew-resize" : "default");
      return;
    }
    if (!audio.buffer) return;
    const ms = msAtX(x, width, total);
    if (dragged === "start") setBounds({ start: startAt(ms, shown), end: bounds.end });
    else setBounds({ start: bounds.start, end: endAt(ms, shown) });
  };

  const save = async () => {
    preview.stop();
    onClose();
    await updateSong(song.id, segmentPatch(shown, total));
  };

  return (
    <ModalCard label="区间播放" className="seg-card" onClose={onClose}>
      <h3 className="dlg-title">区间播放</h3>
      <div className="seg-song">{song.title}</div>
      <div className="seg-wave">
        {audio.loading && <div className="seg-wave-note">加载波形中…</div>}
        {audio.failed && (
          <div className="seg-wave-note">
            <div>无法加载波形（该歌曲没有本机音源）</div>
            <div>仍可手动输入开始/结束时间</div>
          </div>
        )}
        {!audio.loading && !audio.failed && (
          <canvas
            ref={canvas}
            className="seg-canvas"
            width={SEGMENT_CANVAS_WIDTH}
            height={SEGMENT_CANVAS_HEIGHT}
            style={{ cursor: dragged ? "ew-resize" : cursor }}
            onMouseDown={onMouseDown}
            onMouseMove={onMouseMove}
            onMouseUp={() => setDragged(null)}
            onMouseLeave={() => setDragged(null)}
          />
        )}
      </div>
      <div className="seg-scale">
        <span>{formatMmSs(0)}</span>
        <span>{formatLength(total)}</span>
      </div>
      <div className="seg-row">
        <span className="seg-label">开始时间</span>
        <TimeInput
          {...splitTime(shown.start, total)}
          onChange={(fields) =>
            setBounds({ start: startAt(typedMs(fields), shown), end: bounds.end })
          }
        />
        <span className="seg-mmss">{formatMmSs(shown.start)}</span>
      </div>
      <div className="seg-row">
        <span className="seg-label">结束时间</span>
        <TimeInput
          {...splitTime(shown.end, total)}
          onChange={(fields) =>
            setBounds({ start: bounds.start, end: endAt(typedMs(fields), shown) })
          }
        />
        <span className="seg-mmss">{formatMmSs(shown.end)}</span>
      </div>
      <div className="seg-length">
        区间时长：{formatLength(Math.max(0, shown.end - shown.start))}
      </div>
      <div className="dlg-actions">
        <button
          type="button"
          className="btn"
          disabled={!audio.buffer || previewing}
          onClick={() => {
            if (audio.buffer) void preview.start(audio.buffer, shown.start, shown.end);
          }}
        >
          <IconPlay width={14} height={14} /> 试听
        </button>
        <button type="button" className="btn" disabled={!previewing} onClick={() => preview.stop()}>
          <IconStop width={14} height={14} /> 停止
        </button>
        <button type="button" className="btn" onClick={onClose}>
          取消
        </button>
        <button
          type="button"
          className="btn primary"
          disabled={total <= 0}
          onClick={() => void save()}
        >
          确定
        </button>
      </div>
    </ModalCard>
  );
}
