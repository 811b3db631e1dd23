// A ZIP archive whose files are stored uncompressed. The archive is a Blob made of the
// headers and the entries' own data, so a song's bytes are never copied into a second buffer.
import { crc32Finish, crc32Start, crc32Update } from "./crc32";

export { crc32 } from "./crc32";

export interface ZipEntry {
  /** The path inside the archive. */
  name: string;
  data: Uint8Array | Blob;
  /** The data's CRC-32 when the caller has it already. */
  crc?: number;
}

/** The stored format has 32-bit sizes and offsets and 16-bit counts and name lengths. */
export const ZIP_MAX_BYTES = 0xffffffff;
export const ZIP_MAX_ENTRIES = 0xffff;
export const ZIP_MAX_NAME_BYTES = 0xffff;

export class ZipLimitError extends Error {}

const LOCAL_HEADER_BYTES = 30;
const CENTRAL_HEADER_BYTES = 46;
const END_RECORD_BYTES = 22;
const UTF8_NAME_FLAG = 0x0800;
const VERSION = 20;
// Info-ZIP's Unicode Path field: extractors that read an entry made on DOS in the OEM code
// page (Info-ZIP's unzip among them) ignore the UTF-8 flag, but take the name from this field.
const UNICODE_PATH_ID = 0x7075;
const UNICODE_PATH_HEAD_BYTES = 9;
// Blobs are read in slices of this size, so the page never holds a whole song twice and
// no single step keeps the thread for long.
const CRC_SLICE_BYTES = 4 * 1024 * 1024;

export function dosTime(at: Date): number {
  return ((at.getHours() << 11) | (at.getMinutes() << 5) | (at.getSeconds() >> 1)) & 0xffff;
}

export function dosDate(at: Date): number {
  return (((at.getFullYear() - 1980) << 9) | ((at.getMonth() + 1) << 5) | at.getDate()) & 0xffff;
}

/** The CRC-32 of a Blob, read slice by slice. */
export async function blobCrc32(data: Blob): Promise<number> {
  let crc = crc32Start;
  for (let start = 0; start < data.size; start += CRC_SLICE_BYTES) {
    const slice = data.slice(start, start + CRC_SLICE_BYTES);
    crc = crc32Update(crc, new Uint8Array(await slice.arrayBuffer()));
  }
  return crc32Finish(crc);
}

function crcOf(data: Uint8Array | Blob): Promise<number> | number {
  return data instanceof Uint8Array ? crc32Finish(crc32Update(crc32Start, data)) : blobCrc32(data);
}

function sizeOf(data: Uint8Array | Blob): number {
  return data instanceof Uint8Array ? data.length : data.size;
}

interface HeaderFields {
  time: number;
  date: number;
  crc: number;
  size: number;
  nameBytes: number;
  extraBytes: number;
}

/** The Unicode Path field of a name that is not plain ASCII; nothing for one that is. */
export function unicodePathExtra(name: Uint8Array): Uint8Array<ArrayBuffer> {
  if (name.every((byte) => byte < 0x80)) return new Uint8Array(0);
  const bytes = new Uint8Array(UNICODE_PATH_HEAD_BYTES + name.length);
  const v = new DataView(bytes.buffer);
  v.setUint16(0, UNICODE_PATH_ID, true);
  v.setUint16(2, 5 + name.length, true);
  v.setUint8(4, 1);
  // The CRC of the name as the header holds it, which is this same UTF-8 text.
  v.setUint32(5, crc32Finish(crc32Update(crc32Start, name)), true);
  bytes.set(name, UNICODE_PATH_HEAD_BYTES);
  return bytes;
}

function localHeader(f: HeaderFields): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(LOCAL_HEADER_BYTES);
  const v = new DataView(bytes.buffer);
  v.setUint32(0, 0x04034b50, true);
  v.setUint16(4, VERSION, true);
  v.setUint16(6, UTF8_NAME_FLAG, true);
  v.setUint16(8, 0, true);
  v.setUint16(10, f.time, true);
  v.setUint16(12, f.date, true);
  v.setUint32(14, f.crc, true);
  v.setUint32(18, f.size, true);
  v.setUint32(22, f.size, true);
  v.setUint16(26, f.nameBytes, true);
  v.setUint16(28, f.extraBytes, true);
  return bytes;
}

function centralHeader(f: HeaderFields, offset: number): Uint8Array<ArrayBuffer> {
  const bytes = new Uint8Array(CENTRAL_HEADER_BYTES);
  const v = new DataView(bytes.buffer);
  v.setUint32(0, 0x02014b50, true);
  v.setUint16(4, VERSION, true);
  v.setUint16(6, VERSION, true);
  v.setUint16(8, UTF8_NAME_FLAG, true);
  v.setUint16(10, 0, true);
  v.setUint16(12, f.time, true);
  v.setUint16(14, f.date, true);
  v.setUint32(16, f.crc, true);
  v.setUint32(20, f.size, true);
  v.setUint32(24, f.size, true);
  v.setUint16(28, f.nameBytes, true);
  v.setUint16(30, f.extraBytes, true);
  // Comment, disk, attributes: all zero.
  v.setUint32(42, offset, true);
  return bytes;
}

function endRecord(count: number, centralBytes: number, centralOffset: number) {
  const bytes = new Uint8Array(END_RECORD_BYTES);
  const v = new DataView(bytes.buffer);
  v.setUint32(0, 0x06054b50, true);
  v.setUint16(8, count, true);
  v.setUint16(10, count, true);
  v.setUint32(12, centralBytes, true);
  v.setUint32(16, centralOffset, true);
  return bytes;
}

/** Refuses what the stored format cannot hold rather than writing a corrupt archive. */
function checkLimits(entries: ZipEntry[], names: Uint8Array[], extras: Uint8Array[]): void {
  if (entries.length > ZIP_MAX_ENTRIES)
    throw new ZipLimitError(`文件数超过 ${ZIP_MAX_ENTRIES} 个，无法打包`);
  let total = END_RECORD_BYTES;
  entries.forEach((entry, i) => {
    if (names[i].length > ZIP_MAX_NAME_BYTES || extras[i].length > ZIP_MAX_NAME_BYTES)
      throw new ZipLimitError(`文件名过长，无法打包：${entry.name.slice(0, 40)}`);
    const headers = LOCAL_HEADER_BYTES + CENTRAL_HEADER_BYTES;
    total += headers + 2 * (names[i].length + extras[i].length) + sizeOf(entry.data);
  });
  if (total > ZIP_MAX_BYTES) throw new ZipLimitError("打包内容超过 4 GiB，无法打包");
}

/** The stored archive of `entries`, in their order, every entry dated `at`. */
export async function buildZip(entries: ZipEntry[], at: Date = new Date()): Promise<Blob> {
  const encoder = new TextEncoder();
  const names = entries.map((entry) => encoder.encode(entry.name));
  const extras = names.map(unicodePathExtra);
  checkLimits(entries, names, extras);
  const time = dosTime(at);
  const date = dosDate(at);
  const body: BlobPart[] = [];
  const central: BlobPart[] = [];
  let offset = 0;
  for (let i = 0; i < entries.length; i++) {
    const { data, crc } = entries[i];
    const fields = {
      time,
      date,
      crc: crc ?? (await crcOf(data)),
      size: sizeOf(data),
      nameBytes: names[i].length,
      extraBytes: extras[i].length,
    };
    body.push(localHeader(fields), names[i], extras[i], data as BlobPart);
    central.push(centralHeader(fields, offset), names[i], extras[i]);
    offset += LOCAL_HEADER_BYTES + fields.nameBytes + fields.extraBytes + fields.size;
  }
  const centralBytes = names.reduce(
    (sum, n, i) => sum + CENTRAL_HEADER_BYTES + n.length + extras[i].length,
    0,
  );
  return new Blob([...body, ...central, endRecord(entries.length, centralBytes, offset)], {
    type: "application/zip",
  });
}
