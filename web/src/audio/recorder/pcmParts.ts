// The browser recorder's samples: small blocks are folded into Blobs every few seconds so the
// script heap holds only the newest ones, and a take is closed before it passes what one WAV
// header can describe.
import { wavHeader } from "../wav";
import { MAX_TAKE_DATA_BYTES } from "./takeLimits";

export const FOLD_BLOCKS = 64;

interface ClosedTake {
  parts: Blob[];
  bytes: number;
  seconds: number;
}

export class PcmParts {
  private blocks: Uint8Array[] = [];
  private folded: Blob[] = [];
  private bytes = 0;
  private seconds = 0;
  private closed: ClosedTake[] = [];
  totalBytes = 0;
  recordedSec = 0;

  constructor(private readonly limit = MAX_TAKE_DATA_BYTES) {}

  add(block: Uint8Array, seconds: number): void {
    if (this.bytes > 0 && this.bytes + block.length > this.limit) this.closeTake();
    this.blocks.push(block);
    this.bytes += block.length;
    this.seconds += seconds;
    this.totalBytes += block.length;
    this.recordedSec += seconds;
    if (this.blocks.length >= FOLD_BLOCKS) this.fold();
  }

  /** Each take as one WAV Blob with its length, oldest first; at least one, maybe empty. */
  finish(
    sampleRate: number,
    channels: number,
    bitDepth: number,
  ): { blob: Blob; seconds: number }[] {
    this.closeTake();
    const all = this.closed.length > 0 ? this.closed : [{ parts: [], bytes: 0, seconds: 0 }];
    this.closed = [];
    return all.map((take) => ({
      blob: new Blob(
        [wavHeader(sampleRate, channels, bitDepth, take.bytes) as BlobPart, ...take.parts],
        { type: "audio/wav" },
      ),
      seconds: take.seconds,
    }));
  }

  private fold(): void {
    if (this.blocks.length === 0) return;
    this.folded.push(new Blob(this.blocks as BlobPart[]));
    this.blocks = [];
  }

  private closeTake(): void {
    this.fold();
    if (this.bytes === 0 && this.folded.length === 0) return;
    this.closed.push({ parts: this.folded, bytes: this.bytes, seconds: this.seconds });
    this.folded = [];
    this.bytes = 0;
    this.seconds = 0;
  }
}
