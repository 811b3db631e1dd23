// Decoded songs by URL. Eviction follows the order of first insertion (a hit does not renew an
// entry), bounded by a count and by the total size of the decoded samples.

export interface DecodedAudio {
  length: number;
  numberOfChannels: number;
}

/** Decoded songs kept at most. */
export const DECODE_CACHE_SIZE = 12;
/** Decoded samples kept at most: about 50 minutes of stereo float audio at 44.1 kHz. */
export const DECODE_CACHE_BYTES = 512 * 1024 * 1024;

/** Bytes of a decoded buffer's float samples. */
export function decodedBytes(buffer: DecodedAudio): number {
  return buffer.length * buffer.numberOfChannels * Float32Array.BYTES_PER_ELEMENT;
}

export class DecodeCache<B extends DecodedAudio> {
  private readonly entries = new Map<string, B>();
  private readonly order: string[] = [];
  private bytes = 0;

  constructor(
    private readonly maxEntries = DECODE_CACHE_SIZE,
    private readonly maxBytes = DECODE_CACHE_BYTES,
  ) {}

  get(url: string): B | undefined {
    return this.entries.get(url);
  }

  has(url: string): boolean {
    return this.entries.has(url);
  }

  /** URLs in order of insertion, oldest first. */
  urls(): readonly string[] {
    return this.order;
  }

  totalBytes(): number {
    return this.bytes;
  }

  /**
   * Inserts a URL not yet held. The size bound then drops the oldest entries, sparing the one
   * just inserted and `keepUrl` (the song in the player), so one long song never empties itself.
   */
  touch(url: string, buffer: B, keepUrl = ""): void {
    if (this.entries.has(url)) return;
    this.entries.set(url, buffer);
    this.order.push(url);
    this.bytes += decodedBytes(buffer);
    while (this.order.length > this.maxEntries) this.remove(0);
    let index = 0;
    while (this.bytes > this.maxBytes && index < this.order.length) {
      const candidate = this.order[index];
      if (candidate === url || candidate === keepUrl) index++;
      else this.remove(index);
    }
  }

  private remove(index: number): void {
    const [url] = this.order.splice(index, 1);
    const buffer = this.entries.get(url);
    if (buffer) this.bytes -= decodedBytes(buffer);
    this.entries.delete(url);
  }
}
