// What the recording view sees of a recorder, whichever kind records.

export interface RecorderConfig {
  sampleRate: number;
  bitDepth: 16 | 24;
  channels: 1 | 2;
  deviceId?: string;
}

export type RecorderStateName = "idle" | "recording" | "paused";

export interface LevelReport {
  l: number;
  r: number;
  peakL: number;
  peakR: number;
  clip: boolean;
  /** The recorder's own peak history, updated in place. */
  wave: Float32Array;
  wavePos: number;
}

export interface TakeResult {
  blob: Blob;
  duration: number;
  sampleRate: number;
  /** The format the samples were actually written in. */
  channels: 1 | 2;
  bitDepth: 16 | 24;
}

export interface Recorder {
  readonly state: RecorderStateName;
  readonly config: RecorderConfig;
  onLevel: ((report: LevelReport) => void) | null;
  onDeviceLost: (() => void) | null;
  readonly durationSec: number;
  readonly bytes: number;
  /** Whether any level above the meters' floor has been seen in this take. */
  readonly heardSignal: boolean;
  start(): Promise<void>;
  pause(): void;
  resume(): void;
  /** The take, split into several when its samples pass what one WAV header can describe. */
  stop(): Promise<TakeResult[]>;
}
