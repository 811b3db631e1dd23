// Plays a take that lives in the program's segment files: about a second at a time is read
// from the program by range and scheduled on its own audio context, so a take of
// hours starts at once from any point and the page never holds more than a few seconds.
import { unpackPcm } from "../../audio/recorder/pcmUnpack";
import { audioContextConstructor } from "../../audio/sharedContext";
import type { Recording } from "../../data/records";
import { readNativeFile } from "../../native/bridge";
import type { TakePlayback } from "./takePlayback";

const HEADER_BYTES = 44;
const AHEAD_SEC = 2;
const WAIT_MS = 250;
const START_DELAY_SEC = 0.05;

export type ReadRange = (path: string, start: number, end: number) => Promise<Uint8Array>;

export interface FilePlayable {
  files: NonNullable<Recording["files"]>;
  sample_rate: number;
  channels: 1 | 2;
  bit_depth: 16 | 24;
  duration: number;
}

/** The file and the byte range within it that hold `length` data bytes from `offset`. */
export function locate(
  files: FilePlayable["files"],
  offset: number,
  length: number,
): { path: string; start: number; end: number } | null {
  let before = 0;
  for (const file of files) {
    if (offset < before + file.bytes) {
      const start = HEADER_BYTES + offset - before;
      const end = HEADER_BYTES + Math.min(file.bytes, offset - before + length);
      return { path: file.path, start, end };
    }
    before += file.bytes;
  }
  return null;
}

export class FileTakePlayer implements TakePlayback {
  onEnded: () => void = () => undefined;
  private readonly ctx: AudioContext;
  private generation = 0;
  private startSec = 0;
  private startedAt = 0;
  private readonly sources = new Set<AudioBufferSourceNode>();
  private readonly frameBytes: number;

  constructor(
    private readonly take: FilePlayable,
    private readonly read: ReadRange,
  ) {
    const Context = audioContextConstructor();
    this.ctx = new Context({ latencyHint: "playback" });
    this.frameBytes = take.channels * (take.bit_depth === 16 ? 2 : 3);
  }

  get position(): number {
    return Math.min(
      this.take.duration,
      this.startSec + Math.max(0, this.ctx.currentTime - this.startedAt),
    );
  }

  /** Plays from `fromSec`, replacing whatever played before. */
  seek(fromSec: number): void {
    this.silence();
    const generation = ++this.generation;
    const frame = Math.floor(
      Math.max(0, Math.min(fromSec, this.take.duration)) * this.take.sample_rate,
    );
    this.startSec = frame / this.take.sample_rate;
    this.startedAt = this.ctx.currentTime + START_DELAY_SEC;
    void this.ctx.resume().catch(() => undefined);
    void this.pump(generation, frame * this.frameBytes).catch(() => {
      if (generation === this.generation) this.onEnded();
    });
  }

  /** Stops for good and releases the audio context. */
  close(): void {
    this.generation++;
    this.silence();
    void this.ctx.close().catch(() => undefined);
  }

  private silence(): void {
    for (const source of this.sources) {
      source.onended = null;
      source.stop();
    }
    this.sources.clear();
  }

  private async pump(generation: number, from: number): Promise<void> {
    const total = this.take.files.reduce((sum, f) => sum + f.bytes, 0);
    const chunk = this.take.sample_rate * this.frameBytes;
    let offset = from;
    let when = this.startedAt;
    while (generation === this.generation) {
      const range = locate(this.take.files, offset, chunk);
      if (!range) {
        if (this.sources.size === 0) this.onEnded();
        return;
      }
      if (when - this.ctx.currentTime > AHEAD_SEC) {
        await new Promise((r) => window.setTimeout(r, WAIT_MS));
        continue;
      }
      const bytes = await this.read(range.path, range.start, range.end);
      if (generation !== this.generation) return;
      // A read that came late starts late: the position follows what is heard.
      const late = this.ctx.currentTime + START_DELAY_SEC - when;
      if (late > 0) {
        when += late;
        this.startedAt += late;
      }
      when += this.schedule(generation, bytes, when, offset + bytes.length >= total);
      offset += range.end - range.start;
    }
  }

  private schedule(generation: number, bytes: Uint8Array, when: number, last: boolean): number {
    const channels = unpackPcm(bytes, this.take.channels, this.take.bit_depth);
    const frames = channels[0].length;
    if (frames === 0) return 0;
    const buffer = this.ctx.createBuffer(channels.length, frames, this.take.sample_rate);
    channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
    const source = this.ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(this.ctx.destination);
    source.onended = () => {
      this.sources.delete(source);
      if (last && generation === this.generation) this.onEnded();
    };
    this.sources.add(source);
    source.start(when);
    return frames / this.take.sample_rate;
  }
}

/** Reads a byte range of a native segment file. */
export const nativeRangeReader: ReadRange = async (path, start, end) => {
  try {
    return await readNativeFile(path, { offset: start, length: end - start });
  } catch {
    throw `读取录音分段失败: ${path}`;
  }
};
