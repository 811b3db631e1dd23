// Records in a plain browser: getUserMedia into a script processor that packs each block,
// and an analyser for the meters once per animation frame.
import { LevelMeter } from "./levelMeter";
import { nextFrame } from "./nextFrame";
import { packPcm16, packPcm24 } from "./pcmPack";
import { PcmParts } from "./pcmParts";
import type {
  LevelReport,
  RecordedFormat,
  Recorder,
  RecorderConfig,
  RecorderStateName,
  TakeResult,
} from "./types";

const BLOCK_FRAMES = 4096;
const ANALYSER_SIZE = 2048;

type AudioContextClass = typeof AudioContext;

function audioContextClass(): AudioContextClass {
  const w = window as unknown as { webkitAudioContext?: AudioContextClass };
  return window.AudioContext ?? (w.webkitAudioContext as AudioContextClass);
}

export class WebRecorder implements Recorder {
  state: RecorderStateName = "idle";
  onLevel: ((report: LevelReport) => void) | null = null;
  onDeviceLost: (() => void) | null = null;
  private ctx: AudioContext | null = null;
  private stream: MediaStream | null = null;
  private node: ScriptProcessorNode | null = null;
  private src: MediaStreamAudioSourceNode | null = null;
  private analyser: AnalyserNode | null = null;
  private parts = new PcmParts();
  private readonly meter = new LevelMeter();
  private readonly samples = new Float32Array(ANALYSER_SIZE);

  constructor(readonly config: RecorderConfig) {}

  get durationSec(): number {
    return this.parts.recordedSec;
  }

  get bytes(): number {
    return this.parts.totalBytes;
  }

  get heardSignal(): boolean {
    return this.meter.heardSignal;
  }

  get format(): RecordedFormat {
    const { sampleRate, bitDepth, channels } = this.config;
    return { sampleRate: this.ctx?.sampleRate ?? sampleRate, bitDepth, channels };
  }

  async start(): Promise<void> {
    const audio: MediaTrackConstraints = {
      sampleRate: { ideal: this.config.sampleRate },
      echoCancellation: false,
      noiseSuppression: false,
      autoGainControl: false,
    };
    if (this.config.deviceId) audio.deviceId = { exact: this.config.deviceId };
    const stream = await navigator.mediaDevices.getUserMedia({ audio });
    this.stream = stream;
    for (const track of stream.getAudioTracks())
      track.addEventListener("ended", () => {
        if (this.state !== "idle") this.onDeviceLost?.();
      });
    const Context = audioContextClass();
    const ctx = new Context({ sampleRate: this.config.sampleRate });
    this.ctx = ctx;
    const src = ctx.createMediaStreamSource(stream);
    const analyser = ctx.createAnalyser();
    analyser.fftSize = ANALYSER_SIZE;
    const channels = Math.max(1, this.config.channels);
    const node = ctx.createScriptProcessor(BLOCK_FRAMES, channels, channels);
    node.onaudioprocess = (event) => this.onBlock(event.inputBuffer);
    src.connect(node);
    src.connect(analyser);
    const mute = ctx.createGain();
    mute.gain.value = 0;
    node.connect(mute);
    mute.connect(ctx.destination);
    Object.assign(this, { src, analyser, node });
    this.state = "recording";
    this.emitLevel();
  }

  pause(): void {
    if (this.state === "recording") this.state = "paused";
  }

  resume(): void {
    if (this.state === "paused") this.state = "recording";
  }

  async stop(): Promise<TakeResult[]> {
    this.state = "idle";
    if (this.node) this.node.onaudioprocess = null;
    for (const n of [this.node, this.src]) {
      try {
        n?.disconnect();
      } catch {
        // already disconnected
      }
    }
    this.stream?.getTracks().forEach((t) => t.stop());
    const rate = this.ctx?.sampleRate ?? this.config.sampleRate;
    void this.ctx?.close().catch(() => undefined);
    this.ctx = null;
    const takes = this.parts.finish(rate, this.config.channels, this.config.bitDepth);
    this.parts = new PcmParts();
    return takes.map(({ blob, seconds }) => ({
      blob,
      size: blob.size,
      duration: seconds,
      sampleRate: rate,
      channels: this.config.channels,
      bitDepth: this.config.bitDepth,
    }));
  }

  private onBlock(input: AudioBuffer): void {
    if (this.state !== "recording" || !this.ctx) return;
    const left = input.getChannelData(0);
    // The processor has as many input channels as configured; one means the same array twice.
    const right = this.config.channels > 1 ? input.getChannelData(1) : left;
    const bytes = this.config.bitDepth === 16 ? packPcm16(left, right) : packPcm24(left, right);
    this.parts.add(bytes, input.length / this.ctx.sampleRate);
  }

  private emitLevel(): void {
    if (this.state === "idle" || !this.analyser) return;
    this.analyser.getFloatTimeDomainData(this.samples);
    let sum = 0;
    let peak = 0;
    for (let i = 0; i < this.samples.length; i++) {
      const v = this.samples[i];
      sum += v * v;
      const a = Math.abs(v);
      if (a > peak) peak = a;
    }
    const rms = Math.sqrt(sum / this.samples.length);
    this.onLevel?.(this.meter.measure(rms, peak, peak >= 0.999));
    nextFrame(() => this.emitLevel());
  }
}
