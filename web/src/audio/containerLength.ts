// The exact length of WAV, FLAC and Ogg files, read from their headers and, for Ogg, its last
// page, without decoding. The media element estimates an Ogg's length from its size and gives up
// on a large WAV; these read only a few kilobytes of the file wherever it lies.

const HEAD_BYTES = 64 * 1024;
const TAIL_BYTES = 64 * 1024;

async function bytesOf(blob: Blob, start: number, end: number): Promise<DataView> {
  return new DataView(await blob.slice(start, end).arrayBuffer());
}

function ascii(view: DataView, at: number, length = 4): string {
  if (at + length > view.byteLength) return "";
  let text = "";
  for (let k = 0; k < length; k++) text += String.fromCharCode(view.getUint8(at + k));
  return text;
}

// Integer PCM, IEEE float, A-law, µ-law and the extensible form: one block is one frame.
const FRAME_BLOCK_FORMATS = new Set([1, 3, 6, 7, 0xfffe]);

function wavLengthMs(head: DataView, fileSize: number): number | null {
  let rate = 0;
  let blockAlign = 0;
  let at = 12;
  while (at + 8 <= head.byteLength) {
    const id = ascii(head, at);
    const size = head.getUint32(at + 4, true);
    const body = at + 8;
    if (id === "fmt " && body + 16 <= head.byteLength) {
      if (!FRAME_BLOCK_FORMATS.has(head.getUint16(body, true))) return null;
      rate = head.getUint32(body + 4, true);
      blockAlign = head.getUint16(body + 12, true);
    } else if (id === "data") {
      if (rate === 0 || blockAlign === 0) return null;
      const present = Math.max(0, fileSize - body);
      // A header never rewritten after its take (0, or the placeholder of a stream) and a
      // file cut short both hold what lies on disk.
      const declared = size === 0 || size === 0xffffffff ? present : Math.min(size, present);
      return (Math.floor(declared / blockAlign) * 1000) / rate;
    }
    at = body + size + (size % 2);
  }
  return null;
}

function id3Skip(head: DataView): number {
  if (head.byteLength < 10 || ascii(head, 0, 3) !== "ID3") return 0;
  const syncsafe = [6, 7, 8, 9].reduce((n, k) => (n << 7) | (head.getUint8(k) & 0x7f), 0);
  const footer = head.getUint8(5) & 0x10 ? 10 : 0;
  return 10 + syncsafe + footer;
}

async function flacLengthMs(blob: Blob, head: DataView): Promise<number | null> {
  const start = id3Skip(head);
  const info = start === 0 ? head : await bytesOf(blob, start, start + 42);
  if (ascii(info, 0) !== "fLaC" || info.byteLength < 26 || (info.getUint8(4) & 0x7f) !== 0) {
    return null;
  }
  // STREAMINFO: rate in 20 bits, then channels, depth, and the total in 36 bits.
  const packed = info.getUint32(18);
  const rate = packed >>> 12;
  const total = (packed & 0x0f) * 2 ** 32 + info.getUint32(22);
  if (rate === 0 || total === 0) return null;
  return (total * 1000) / rate;
}

interface OggStream {
  serial: number;
  rate: number;
  /** Samples at the start that are not part of the song (Opus's pre-skip). */
  skip: number;
}

function oggStream(head: DataView): OggStream | null {
  if (head.byteLength < 28) return null;
  const segments = head.getUint8(26);
  const packet = 27 + segments;
  if (packet + 19 > head.byteLength) return null;
  const serial = head.getUint32(14, true);
  if (head.getUint8(packet) === 1 && ascii(head, packet + 1, 6) === "vorbis") {
    return { serial, rate: head.getUint32(packet + 12, true), skip: 0 };
  }
  if (ascii(head, packet, 8) === "OpusHead") {
    return { serial, rate: 48000, skip: head.getUint16(packet + 10, true) };
  }
  return null;
}

/** The granule position of the stream's last complete page in the tail, or null. */
function lastGranule(tail: DataView, serial: number): number | null {
  for (let at = tail.byteLength - 27; at >= 0; at--) {
    if (tail.getUint8(at) !== 0x4f || ascii(tail, at) !== "OggS") continue;
    if (tail.getUint32(at + 14, true) !== serial) continue;
    const low = tail.getUint32(at + 6, true);
    const high = tail.getInt32(at + 10, true);
    // −1: no packet ends on this page.
    if (high === -1 && low === 0xffffffff) continue;
    return high * 2 ** 32 + low;
  }
  return null;
}

async function oggLengthMs(blob: Blob, head: DataView): Promise<number | null> {
  const stream = oggStream(head);
  if (!stream || stream.rate === 0) return null;
  const tail = await bytesOf(blob, Math.max(0, blob.size - TAIL_BYTES), blob.size);
  const granule = lastGranule(tail, stream.serial);
  if (granule === null) return null;
  return (Math.max(0, granule - stream.skip) * 1000) / stream.rate;
}

/**
 * The file's length in milliseconds (fractional) as its container states it; null when the
 * container is none of these or does not say.
 */
export async function containerLengthMs(blob: Blob): Promise<number | null> {
  if (blob.size === 0) return null;
  const head = await bytesOf(blob, 0, HEAD_BYTES);
  if (ascii(head, 0) === "RIFF" && ascii(head, 8) === "WAVE") return wavLengthMs(head, blob.size);
  if (ascii(head, 0) === "OggS") return oggLengthMs(blob, head);
  return flacLengthMs(blob, head);
}
