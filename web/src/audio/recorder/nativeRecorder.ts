// Records through the desktop program's recorder commands. Levels come with the program's
// "rec-level" events; the status is asked for only while they do not come (a device that
// delivers nothing). The take stays in the segment files on disk.
import { nativeInvokeWithLegacy } from "../../native/bridge";
import { LevelMeter } from "./levelMeter";
import { segmentTakes, type RecStopResult } from "./segmentTakes";
import type {
  LevelReport,
  RecordedFormat,
  Recorder,
  RecorderConfig,
  RecorderStateName,
  TakeResult,
} from "./types";

// The native side refreshes its levels every 80 ms; asking more often only repeats them.
export const STATUS_POLL_MS = 80;
const LEVEL_EVENT = "rec-level";

interface RecStatus {
  duration_sec: number;
  bytes: number;
  rms: number;
  peak: number;
  clip: boolean;
  silent_detected: boolean;
  /** Present once audio was lost to a full capture queue. */
  dropped_sec?: number;
  /** Present once a write of the take failed. */
  write_error?: string;
}

interface RecConfigOut {
  sample_rate: number;
  channels: number;
  bit_depth: number;
}

export class NativeRecorder implements Recorder {
  state: RecorderStateName = "idle";
  onLevel: ((report: LevelReport) => void) | null = null;
  onDeviceLost: (() => void) | null = null;
  onWriteFailed: ((error: string) => void) | null = null;
  onDropped: ((totalSec: number) => void) | null = null;
  silentDetected = false;
  droppedSec = 0;
  private writeFailed = false;
  format: RecordedFormat;
  private duration = 0;
  private bytesTotal = 0;
  private timer = 0;
  private lastEventAt = -Infinity;
  private readonly meter = new LevelMeter();
  private readonly onEvent = (event: Event) => {
    const status = (event as CustomEvent<RecStatus | null>).detail;
    if (!status) return;
    this.lastEventAt = performance.now();
    this.apply(status);
  };

  constructor(readonly config: RecorderConfig) {
    this.format = {
      sampleRate: config.sampleRate,
      bitDepth: config.bitDepth,
      channels: config.channels,
    };
  }

  get durationSec(): number {
    return this.duration;
  }

  get bytes(): number {
    return this.bytesTotal;
  }

  get heardSignal(): boolean {
    return this.meter.heardSignal;
  }

  async start(): Promise<void> {
    const invoke = nativeInvokeWithLegacy();
    if (!invoke) throw "桌面内核不可用";
    const config: Record<string, unknown> = {
      sample_rate: this.config.sampleRate,
      bit_depth: this.config.bitDepth,
      channels: this.config.channels,
    };
    if (this.config.deviceId) config.device_id = this.config.deviceId;
    const opened = await invoke<RecConfigOut | null>("start_recording", { config });
    if (opened)
      this.format = {
        sampleRate: opened.sample_rate,
        bitDepth: opened.bit_depth === 16 ? 16 : 24,
        channels: opened.channels === 1 ? 1 : 2,
      };
    this.state = "recording";
    this.duration = 0;
    this.bytesTotal = 0;
    window.addEventListener(LEVEL_EVENT, this.onEvent);
    this.poll();
  }

  pause(): void {
    if (this.state !== "recording") return;
    nativeInvokeWithLegacy()?.("pause_recording").catch(() => undefined);
    this.state = "paused";
  }

  resume(): void {
    if (this.state !== "paused") return;
    nativeInvokeWithLegacy()?.("resume_recording").catch(() => undefined);
    this.state = "recording";
  }

  async stop(): Promise<TakeResult[]> {
    this.state = "idle";
    window.clearTimeout(this.timer);
    window.removeEventListener(LEVEL_EVENT, this.onEvent);
    const invoke = nativeInvokeWithLegacy();
    if (!invoke) throw "桌面内核不可用";
    const result = await invoke<RecStopResult>("stop_recording");
    this.duration = result.duration_sec;
    this.bytesTotal = result.files.reduce((sum, f) => sum + f.bytes, 0);
    const takes = segmentTakes(result);
    if (this.droppedSec > 0) for (const take of takes) take.droppedSec = this.droppedSec;
    return takes;
  }

  // One status request at a time, the next one a poll interval after the reply: when replies
  // are slow, nothing piles up on the command queue.
  private poll(): void {
    if (this.state === "idle") return;
    const invoke = nativeInvokeWithLegacy();
    if (!invoke) return;
    if (performance.now() - this.lastEventAt < STATUS_POLL_MS * 2) {
      this.timer = window.setTimeout(() => this.poll(), STATUS_POLL_MS);
      return;
    }
    invoke<RecStatus>("rec_status")
      .then(
        (status) => this.apply(status),
        () => undefined,
      )
      .finally(() => {
        if (this.state !== "idle")
          this.timer = window.setTimeout(() => this.poll(), STATUS_POLL_MS);
      });
  }

  private apply(status: RecStatus): void {
    if (this.state === "idle") return;
    this.duration = status.duration_sec;
    this.bytesTotal = status.bytes;
    this.silentDetected = Boolean(status.silent_detected);
    this.onLevel?.(this.meter.measure(status.rms, status.peak, Boolean(status.clip)));
    const dropped = Number(status.dropped_sec) || 0;
    if (dropped > this.droppedSec) {
      this.droppedSec = dropped;
      this.onDropped?.(dropped);
    }
    if (typeof status.write_error === "string" && !this.writeFailed) {
      this.writeFailed = true;
      this.onWriteFailed?.(status.write_error);
    }
  }
}
