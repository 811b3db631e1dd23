// Records through the desktop program's recorder commands, polling its status once per
// animation frame for the meters.
import { nativeFileUrl, nativeInvokeWithLegacy } from "../../native/bridge";
import { LevelMeter } from "./levelMeter";
import { nextFrame } from "./nextFrame";
import { joinSegments, type RecStopResult } from "./segmentJoin";
import type { LevelReport, Recorder, RecorderConfig, RecorderStateName, TakeResult } from "./types";

interface RecStatus {
  duration_sec: number;
  bytes: number;
  rms: number;
  peak: number;
  clip: boolean;
  silent_detected: boolean;
}

export class NativeRecorder implements Recorder {
  state: RecorderStateName = "idle";
  onLevel: ((report: LevelReport) => void) | null = null;
  onDeviceLost: (() => void) | null = null;
  silentDetected = false;
  private duration = 0;
  private bytesTotal = 0;
  private cancelFrame: () => void = () => undefined;
  private asking = false;
  private readonly meter = new LevelMeter();

  constructor(readonly config: RecorderConfig) {}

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
    await invoke("start_recording", { config });
    this.state = "recording";
    this.duration = 0;
    this.bytesTotal = 0;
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
    this.cancelFrame();
    const invoke = nativeInvokeWithLegacy();
    const toUrl = nativeFileUrl();
    if (!invoke) throw "桌面内核不可用";
    const result = await invoke<RecStopResult>("stop_recording");
    this.duration = result.duration_sec;
    this.bytesTotal = result.files.reduce((sum, f) => sum + f.bytes, 0);
    if (!toUrl) throw "asset 协议不可用";
    const segments = await Promise.all(
      result.files.map(async (file) => {
        const response = await fetch(toUrl(file.path));
        if (!response.ok) throw `读取录音分段失败: ${file.path}`;
        return response.blob();
      }),
    );
    return joinSegments(result, segments);
  }

  // One status request at a time: when replies are slow, frames skip their request instead
  // of piling more onto the command queue.
  private poll(): void {
    if (this.state === "idle") return;
    const invoke = nativeInvokeWithLegacy();
    if (invoke && !this.asking) {
      this.asking = true;
      invoke<RecStatus>("rec_status")
        .then(
          (status) => this.apply(status),
          () => undefined,
        )
        .finally(() => (this.asking = false));
    }
    this.cancelFrame = nextFrame(() => this.poll());
  }

  private apply(status: RecStatus): void {
    if (this.state === "idle") return;
    this.duration = status.duration_sec;
    this.bytesTotal = status.bytes;
    this.silentDetected = Boolean(status.silent_detected);
    this.onLevel?.(this.meter.measure(status.rms, status.peak, Boolean(status.clip)));
  }
}
