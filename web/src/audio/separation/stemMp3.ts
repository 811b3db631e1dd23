// A stereo stem turned into its MP3 a stretch at a time, as the separation finishes it, so only
// the encoded bytes are ever kept. The encoder is handed exactly the blocks the whole-song writer
// hands it, so the file is the same byte for byte.
import { fillPcm16, MP3_BLOCK_SAMPLES, type LameEncoder } from "../mp3Blocks";

/** The largest absolute sample so far; not-a-number from the first sample that is not a number. */
export class RunningPeak {
  value = 0;

  add(samples: ArrayLike<number>): void {
    let peak = this.value;
    for (let i = 0; i < samples.length && !Number.isNaN(peak); i++) {
      const v = samples[i];
      peak = Number.isNaN(v) ? NaN : Math.max(peak, Math.abs(v));
    }
    this.value = peak;
  }
}

export class StemMp3Writer {
  readonly peak = new RunningPeak();
  private readonly left = new Int16Array(MP3_BLOCK_SAMPLES);
  private readonly right = new Int16Array(MP3_BLOCK_SAMPLES);
  private filled = 0;
  /** The bytes since the last `take`, in one buffer reused from stretch to stretch. */
  private bytes = new Uint8Array(1 << 18);
  private length = 0;

  constructor(private readonly encoder: LameEncoder) {}

  /** The next stretch of both channels, of equal length. */
  write(left: Float32Array, right: Float32Array): void {
    this.peak.add(left);
    this.peak.add(right);
    for (let at = 0; at < left.length;) {
      const count = Math.min(MP3_BLOCK_SAMPLES - this.filled, left.length - at);
      fillPcm16(left, at, count, this.left, this.filled);
      fillPcm16(right, at, count, this.right, this.filled);
      this.filled += count;
      at += count;
      if (this.filled === MP3_BLOCK_SAMPLES) this.encodeBlock();
    }
  }

  /** The MP3 bytes written since the last call, in the writer's buffer: valid until its next write. */
  take(): Uint8Array {
    const taken = this.bytes.subarray(0, this.length);
    this.length = 0;
    return taken;
  }

  /** Encodes what is left and ends the stream; `take` then gives its last bytes. */
  finish(): void {
    if (this.filled > 0) this.encodeBlock();
    this.keep(this.encoder.flush());
  }

  private encodeBlock() {
    const whole = this.filled === MP3_BLOCK_SAMPLES;
    const left = whole ? this.left : this.left.subarray(0, this.filled);
    const right = whole ? this.right : this.right.subarray(0, this.filled);
    this.keep(this.encoder.encodeBuffer(left, right));
    this.filled = 0;
  }

  /**
   * Copied at once, so the encoder's array dies young: kept until the stretch's end, such arrays
   * outlived the young collections and piled up in the heap until a full one.
   */
  private keep(view: ArrayBufferView) {
    const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
    if (this.length + bytes.length > this.bytes.length) {
      const grown = new Uint8Array(Math.max(2 * this.bytes.length, this.length + bytes.length));
      grown.set(this.bytes.subarray(0, this.length));
      this.bytes = grown;
    }
    this.bytes.set(bytes, this.length);
    this.length += bytes.length;
  }
}
