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

/** A native segment file: a 44-byte header, then `bytes` bytes of samples. */
export interface TakeFile {
  path: string;
  bytes: number;
}

/** What a recorder records in: the configuration, or what the device actually opened. */
export interface RecordedFormat {
  sampleRate: number;
  bitDepth: 16 | 24;
  channels: 1 | 2;
}

export interface TakeResult {
  /** Seconds of audio lost while the disk could not keep up; absent when none. */
  droppedSec?: number;
  /** The WAV file, for a take the page holds itself. */
  blob?: Blob;
  /** The program's segment files, in order, for a take that stays on disk where it was made. */
  files?: TakeFile[];
  /** Bytes of the take as one WAV file, header included. */
  size: number;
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
  /** The program could not write the take's audio (a full disk): the take must end now. */
  onWriteFailed?: ((error: string) => void) | null;
  /** More audio was lost because the writer fell behind; the total so far, in seconds. */
  onDropped?: ((totalSec: number) => void) | null;
  readonly durationSec: number;
  readonly bytes: number;
  /** Whether any level above the meters' floor has been seen in this take. */
  readonly heardSignal: boolean;
  /** The format being recorded; known once `start()` has resolved. */
  readonly format: RecordedFormat;
  start(): Promise<void>;
  pause(): void;
  resume(): void;
  /** The take, split into several when its samples pass what one WAV header can describe. */
  stop(): Promise<TakeResult[]>;
}
