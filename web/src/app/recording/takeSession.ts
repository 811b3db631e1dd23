// One take at a time: start, pause, continue, stop and save, the native silence stop and the
// device-lost pause. Kept out of the components so the view only draws.
import { NativeRecorder } from "../../audio/recorder/nativeRecorder";
import type {
  LevelReport,
  RecordedFormat,
  Recorder,
  RecorderConfig,
  TakeResult,
} from "../../audio/recorder/types";
import { WebRecorder } from "../../audio/recorder/webRecorder";
import { formatTime } from "../../audio/timeText";
import { isDesktopShell } from "../../native/bridge";
import { newRecording, putRecording } from "../store/recordingTakes";
import { engineErrorText } from "../../lib/engineErrorText";
import { exportTake } from "./takeExport";
import { saveFailureReason } from "../store/saveFailures";

export type TakeStatus = "idle" | "recording" | "paused";
type Notify = (text: string, kind: "ok" | "warn" | "err") => void;

export const SILENCE_CHECK_MS = 500;
const EMPTY_TAKE_BYTES = 100;

export interface SessionHooks {
  notify: Notify;
  onStatus: (status: TakeStatus) => void;
  onLevel: (report: LevelReport) => void;
  onDeviceLost: () => void;
  /** The take ended without the user's stop, and why; shown until the next take. */
  onEnded?: (reason: string) => void;
  /** The take has lost this many seconds so far to a writer that fell behind. */
  onDropped?: (totalSec: number) => void;
  /** After takes were written to the table. */
  onSaved: () => void;
}

function channelText(channels: number): string {
  return channels === 1 ? "单声道" : "立体声";
}

export function startText(format: RecordedFormat): string {
  return `开始录音 · ${format.sampleRate / 1000}kHz / ${format.bitDepth}bit / ${channelText(format.channels)}`;
}

export function createRecorder(config: RecorderConfig): Recorder {
  return isDesktopShell ? new NativeRecorder(config) : new WebRecorder(config);
}

/**
 * Writes each take to the table; a take the table refuses is offered as a file instead.
 * `ended` says why the take ended early, for the notice that names what was kept.
 */
export async function saveTakes(
  takes: TakeResult[],
  notify: Notify,
  ended?: string,
): Promise<void> {
  for (const take of takes) {
    if (take.size < EMPTY_TAKE_BYTES) {
      notify(ended ? `${ended}，本次未录到数据` : "本次未录到数据", "warn");
      continue;
    }
    const row = newRecording(take);
    try {
      await putRecording(row);
      const saved = `已保存「${row.name}」（${formatTime(row.duration, false)}）`;
      if (ended) notify(`${ended}。已写入的部分${saved}`, "err");
      else notify(saved, "ok");
    } catch (error) {
      if (row.files) {
        // The audio is in the recordings folder already; the next start lists it again.
        notify(
          `${ended ? ended + "。" : ""}录音「${row.name}」未能记入列表：${await saveFailureReason(error)}。录音文件仍在本机，下次启动时会自动找回`,
          "err",
        );
        continue;
      }
      notify(`录音未能存入本机：${engineErrorText(error)}，请另存为文件`, "err");
      await exportTake(row, notify).catch((e) =>
        notify(`导出录音失败：${engineErrorText(e)}`, "err"),
      );
    }
  }
}

export class TakeSession {
  status: TakeStatus = "idle";
  private recorder: Recorder | null = null;
  // Set from the press of start until its recorder runs or has failed: a second press in
  // that time would open a second input that nothing ever stops.
  private starting = false;
  private disposed = false;
  private silenceTimers: number[] = [];

  constructor(private readonly hooks: SessionHooks) {}

  get current(): Recorder | null {
    return this.recorder;
  }

  async start(config: RecorderConfig, make = createRecorder): Promise<void> {
    if (this.status !== "idle" || this.recorder || this.starting || this.disposed) return;
    this.starting = true;
    try {
      await this.open(make(config));
    } finally {
      this.starting = false;
    }
  }

  private async open(recorder: Recorder): Promise<void> {
    recorder.onLevel = (report) => this.hooks.onLevel(report);
    recorder.onDeviceLost = () => {
      recorder.pause();
      this.setStatus("paused");
      this.hooks.notify("输入设备已断开，录音已自动暂停（数据未丢失）", "warn");
      this.hooks.onDeviceLost();
    };
    recorder.onWriteFailed = (error) => {
      if (this.recorder !== recorder) return;
      const reason = `录音写入失败（${error}），已停止录音`;
      this.hooks.onEnded?.(`${reason}。已写入的部分已保留，不会丢失；请先清理磁盘空间再录。`);
      void this.stopAndSave(reason);
    };
    recorder.onDropped = (totalSec) => {
      this.hooks.notify(
        `录音写入跟不上，已丢失约 ${totalSec.toFixed(1)} 秒音频（录音仍在继续），请检查磁盘`,
        "warn",
      );
      this.hooks.onDropped?.(totalSec);
    };
    this.startSilenceCheck(recorder);
    try {
      await recorder.start();
    } catch (error) {
      this.clearSilenceChecks();
      if (!this.disposed) this.hooks.notify(`无法访问输入设备：${engineErrorText(error)}`, "err");
      return;
    }
    this.recorder = recorder;
    if (this.disposed) {
      // The view went away while the input was opening: the take ends at once, kept.
      await this.stopAndSave();
      return;
    }
    this.setStatus("recording");
    this.hooks.notify(startText(recorder.format), "ok");
  }

  pause(): void {
    if (this.status !== "recording" || !this.recorder) return;
    this.recorder.pause();
    this.setStatus("paused");
  }

  resume(): void {
    if (this.status !== "paused" || !this.recorder) return;
    this.recorder.resume();
    this.setStatus("recording");
  }

  /**
   * Stops and saves; a second press while the first stop runs does nothing. `ended` says why
   * the take ends when it was not the user's stop.
   */
  async stopAndSave(ended?: string): Promise<void> {
    const recorder = this.recorder;
    if (!recorder) return;
    this.recorder = null;
    this.clearSilenceChecks();
    let takes: TakeResult[];
    try {
      takes = await recorder.stop();
    } catch (error) {
      this.setStatus("idle");
      this.hooks.notify(`停止录音失败：${engineErrorText(error)}`, "err");
      return;
    }
    this.setStatus("idle");
    await saveTakes(takes, this.hooks.notify, ended);
    this.hooks.onSaved();
  }

  /** The view is going away: the take is stopped and saved all the same. */
  dispose(): void {
    this.disposed = true;
    this.clearSilenceChecks();
    void this.stopAndSave();
  }

  // The native side flags 3 s without input. That only means a dead device until the take
  // has seen any signal: once it has, a muted console between speeches never ends the take.
  private startSilenceCheck(recorder: Recorder): void {
    const timer = window.setInterval(() => {
      if (recorder.heardSignal) {
        this.endSilenceCheck(timer);
        return;
      }
      if (this.status !== "recording" || this.recorder !== recorder) return;
      if (!(recorder instanceof NativeRecorder) || !recorder.silentDetected) return;
      this.endSilenceCheck(timer);
      this.recorder = null;
      this.clearSilenceChecks();
      recorder.stop().catch(() => undefined);
      this.setStatus("idle");
      this.hooks.notify(
        "已停止：该设备 3 秒内无任何输入信号（可能被系统占用或不兼容），请换一个输入设备再试",
        "err",
      );
    }, SILENCE_CHECK_MS);
    this.silenceTimers.push(timer);
  }

  private endSilenceCheck(timer: number): void {
    window.clearInterval(timer);
    this.silenceTimers = this.silenceTimers.filter((t) => t !== timer);
  }

  private clearSilenceChecks(): void {
    this.silenceTimers.forEach((t) => window.clearInterval(t));
    this.silenceTimers = [];
  }

  private setStatus(status: TakeStatus): void {
    this.status = status;
    this.hooks.onStatus(status);
  }
}
