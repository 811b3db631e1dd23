// Meters, the peak-history wave, the transport buttons and the running figures of a take.
import { forwardRef, useEffect, useImperativeHandle, useRef, type MouseEvent } from "react";
import type { LevelReport } from "../../audio/recorder/types";
import { formatTime } from "../../audio/timeText";
import { IconPauseCircle } from "../icons";
import { DrawThrottle } from "./drawThrottle";
import { MeterDrawer, meterColours, METER_SIZE } from "./meterDrawing";
import { WAVE_SIZE, WaveDrawer } from "./waveDrawing";
import type { TakeStatus } from "./takeSession";

const SILENT_REPORT: LevelReport = {
  l: -60,
  r: -60,
  peakL: -60,
  peakR: -60,
  clip: false,
  wave: new Float32Array(256),
  wavePos: 0,
};

const levelKey = (r: LevelReport) => `${r.l} ${r.r} ${r.peakL} ${r.peakR}`;

// Pause and continue take the place of the button pressed before them: the second press of
// a double press on start would otherwise pause the take it has just started.
const firstPressOnly = (action: () => void) => (event: MouseEvent) => {
  if (event.detail < 2) action();
};

/** What the canvases show: a take's last report, or no take at all. */
type Shown = LevelReport | null;

export interface LevelCanvases {
  draw(report: LevelReport): void;
}

// The dot blinks with the take's own clock: a CSS animation would keep the page drawing
// every frame for a change twice a second.
function StatusText(props: { status: TakeStatus; elapsed: number }) {
  if (props.status === "recording")
    return (
      <span className="rec-status">
        <span className="rec-dot" data-off={Math.floor(props.elapsed * 2) % 2 === 1} /> 录音中
      </span>
    );
  if (props.status === "paused")
    return (
      <span className="rec-status">
        <IconPauseCircle width={14} height={14} /> 已暂停
      </span>
    );
  return <span className="rec-status">空闲</span>;
}

export const LevelCard = forwardRef<
  LevelCanvases,
  {
    status: TakeStatus;
    clip: boolean;
    /** Seconds lost so far to a writer that fell behind. */
    droppedSec: number;
    elapsed: number;
    bytes: number;
    bitDepth: number;
    onStart: () => void;
    onPause: () => void;
    onResume: () => void;
    onStop: () => void;
  }
>(function LevelCard(props, ref) {
  const meter = useRef<HTMLCanvasElement>(null);
  const wave = useRef<HTMLCanvasElement>(null);
  const throttle = useRef<DrawThrottle<LevelReport> | null>(null);
  const showIdle = useRef<() => void>(() => undefined);
  // A report that comes in after the take ended must not light the meters again.
  const idle = props.status === "idle";
  const idleNow = useRef(idle);
  useImperativeHandle(ref, () => ({
    draw: (report) => {
      if (!idleNow.current) throttle.current?.push(report);
    },
  }));
  useEffect(() => {
    const meterCanvas = meter.current;
    const waveCanvas = wave.current;
    if (!meterCanvas || !waveCanvas) return;
    let colours = meterColours(meterCanvas);
    let shown: Shown = null;
    const meterDrawer = new MeterDrawer(meterCanvas);
    const waveDrawer = new WaveDrawer(waveCanvas);
    const drawBoth = (report: Shown, force: boolean) => {
      shown = report;
      meterDrawer.draw(report, colours, force);
      waveDrawer.draw(report ?? SILENT_REPORT, colours, force);
    };
    // Both canvases change in one task, so the page repaints once per report.
    const all = new DrawThrottle<LevelReport>(
      (r) => drawBoth(r, false),
      (r) => `${levelKey(r)} ${r.wavePos}`,
    );
    throttle.current = all;
    const theme = new MutationObserver(() => {
      colours = meterColours(meterCanvas);
      drawBoth(shown, true);
    });
    theme.observe(document.documentElement, {
      attributes: true,
      attributeFilter: ["data-theme", "data-skin"],
    });
    // Without a take the meters show no level: the grid and the baseline alone.
    showIdle.current = () => {
      all.cancel();
      drawBoth(null, true);
    };
    return () => {
      all.cancel();
      theme.disconnect();
    };
  }, []);
  useEffect(() => {
    idleNow.current = idle;
    if (idle) showIdle.current();
  }, [idle]);
  const { status } = props;
  return (
    <section className="card rec-level">
      <header className="rec-level-head">
        <b>输入电平</b>
        {props.clip && <span className="chip err">削波！降低增益</span>}
        {props.droppedSec > 0 && (
          <span className="chip warn rec-dropped">已丢失约 {props.droppedSec.toFixed(1)} 秒</span>
        )}
        <StatusText status={status} elapsed={props.elapsed} />
      </header>
      <canvas ref={meter} className="rec-meter" {...METER_SIZE} />
      <canvas ref={wave} className="rec-wave" {...WAVE_SIZE} />
      <div className="rec-actions">
        {status === "idle" && (
          <button type="button" className="btn primary" onClick={props.onStart}>
            开始录音
          </button>
        )}
        {status === "recording" && (
          <button type="button" className="btn" onClick={firstPressOnly(props.onPause)}>
            暂停
          </button>
        )}
        {status === "paused" && (
          <button type="button" className="btn primary" onClick={firstPressOnly(props.onResume)}>
            继续
          </button>
        )}
        {status !== "idle" && (
          <button type="button" className="btn danger" onClick={props.onStop}>
            停止并保存
          </button>
        )}
        <span className="rec-figures">
          {formatTime(props.elapsed, false)} · {(props.bytes / 1048576).toFixed(1)} MB · WAV{" "}
          {props.bitDepth}bit
        </span>
      </div>
    </section>
  );
});
