import { execFileSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { readZipBack, ZIP_TEST_BUDGET as SLOW } from "./testSupport/readZip";
import { buildZip, crc32, ZipLimitError, type ZipEntry } from "./zipWriter";

const dir = mkdtempSync(join(tmpdir(), "zip-writer-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

async function bytesOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.arrayBuffer());
}

async function writeArchive(name: string, entries: ZipEntry[]): Promise<string> {
  const file = join(dir, name);
  writeFileSync(file, await bytesOf(await buildZip(entries)));
  return file;
}

const sample: ZipEntry[] = [
  { name: "01-开场.mp3", data: new Uint8Array([1, 2, 3, 250]) },
  { name: "empty.wav", data: new Uint8Array(0) },
  { name: "dir/blob.bin", data: new Blob([new Uint8Array([9, 8]), "z"]) },
  { name: "播放清单.m3u8", data: new TextEncoder().encode("\uFEFF#EXTM3U\r\n#PLAYLIST:婚礼") },
];

describe("buildZip read back by other readers", () => {
  it("passes unzip -t", SLOW, async () => {
    const file = await writeArchive("unzip.zip", sample);
    const out = execFileSync("unzip", ["-t", file], { encoding: "utf8" });
    expect(out).toContain("No errors detected");
    expect(out.match(/testing: .* OK$/gm)).toHaveLength(sample.length);
  });

  it("extracts with unzip under every name as written, with the same bytes", SLOW, async () => {
    const file = await writeArchive("names.zip", sample);
    const out = join(dir, "unzipped");
    // unzip reads the names of entries made on DOS in the OEM code page, whatever the UTF-8
    // flag says; the Unicode Path field is what gives it the real names.
    execFileSync("unzip", ["-q", "-o", file, "-d", out], {
      env: { ...process.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8" },
    });
    for (const entry of sample) {
      const data = entry.data instanceof Blob ? await bytesOf(entry.data) : entry.data;
      expect([...readFileSync(join(out, entry.name))], entry.name).toEqual([...data]);
    }
    expect(readdirSync(out).sort()).toEqual(["01-开场.mp3", "dir", "empty.wav", "播放清单.m3u8"]);
  });

  it(
    "reads back every name as UTF-8, stored, with the same bytes and good CRCs",
    SLOW,
    async () => {
      const read = await readZipBack(await buildZip(sample));
      expect(read.bad).toBeNull();
      const expected = await Promise.all(
        sample.map(async (e) => ({
          name: e.name,
          utf8: true,
          method: 0,
          data: [...(e.data instanceof Blob ? await bytesOf(e.data) : e.data)],
        })),
      );
      expect(read.files).toEqual(expected);
    },
  );
});

const le32 = (value: number) => [0, 8, 16, 24].map((shift) => (value >>> shift) & 0xff);

describe("buildZip layout", () => {
  const at = new Date(2026, 11, 14, 13, 45, 31);

  it("an empty list is the 22-byte end record with zero counts", async () => {
    const bytes = await bytesOf(await buildZip([], at));
    expect([...bytes]).toEqual([0x50, 0x4b, 0x05, 0x06, ...new Array(18).fill(0)]);
  });

  it("writes the DOS time and date, byte-length names, the UTF-8 flag and the Unicode Path field in both headers", async () => {
    const name = "婚礼.txt"; // 10 bytes in UTF-8, 6 characters
    const nameBytes = [...new TextEncoder().encode(name)];
    const blob = await buildZip([{ name, data: new Uint8Array(0) }], at);
    const bytes = await bytesOf(blob);
    const v = new DataView(bytes.buffer);
    // The field: its id 0x7075, 5 + 10 bytes, version 1, the CRC of the name, the name.
    const extra = [0x75, 0x70, 15, 0, 1, ...le32(crc32(new Uint8Array(nameBytes))), ...nameBytes];
    const central = 30 + 10 + 19;
    expect(blob.type).toBe("application/zip");
    expect(blob.size).toBe(30 + 10 + 19 + 46 + 10 + 19 + 22);
    for (const [header, flags, time, date, crc, size, nameLength, extraLength, start] of [
      [0, 6, 10, 12, 14, 18, 26, 28, 30],
      [central, 8, 12, 14, 16, 20, 28, 30, 46],
    ]) {
      expect(v.getUint16(header + flags, true)).toBe(0x0800);
      expect(v.getUint16(header + time, true)).toBe(0x6daf);
      expect(v.getUint16(header + date, true)).toBe(0x5d8e);
      expect(v.getUint32(header + crc, true)).toBe(0);
      expect(v.getUint32(header + size, true)).toBe(0);
      expect(v.getUint16(header + nameLength, true)).toBe(10);
      expect(v.getUint16(header + extraLength, true)).toBe(19);
      const at = header + start;
      expect([...bytes.slice(at, at + 10)]).toEqual(nameBytes);
      expect([...bytes.slice(at + 10, at + 29)]).toEqual(extra);
    }
    const end = central + 46 + 10 + 19;
    expect(v.getUint32(end, true)).toBe(0x06054b50);
    expect(v.getUint16(end + 10, true)).toBe(1);
    expect(v.getUint32(end + 12, true)).toBe(75);
    expect(v.getUint32(end + 16, true)).toBe(central);
  });

  it("gives a plain ASCII name no extra field", async () => {
    const v = new DataView(
      await (await buildZip([{ name: "a.txt", data: new Uint8Array(2) }], at)).arrayBuffer(),
    );
    expect([v.getUint16(28, true), v.getUint16(30 + 5 + 2 + 30, true)]).toEqual([0, 0]);
  });

  it("keeps each entry's own offset in the central directory", async () => {
    const blob = await buildZip(
      [
        { name: "a", data: new Uint8Array(5) },
        { name: "bb", data: new Blob([new Uint8Array(7)]) },
      ],
      at,
    );
    const v = new DataView(await blob.arrayBuffer());
    const centralStart = 31 + 5 + 32 + 7;
    expect(v.getUint32(centralStart + 42, true)).toBe(0);
    expect(v.getUint32(centralStart + 47 + 42, true)).toBe(36);
  });
});

describe("crc32", () => {
  it.each([
    ["", 0],
    ["123456789", 0xcbf43926],
    ["The quick brown fox jumps over the lazy dog", 0x414fa339],
  ])("of %j is %d", (text, value) => {
    expect(crc32(new TextEncoder().encode(text))).toBe(value);
  });

  it("gives the same value for a Blob read in slices as for its bytes", SLOW, async () => {
    const bytes = new Uint8Array(9 * 1024 * 1024 + 3).map((_, i) => (i * 31) & 0xff);
    const fromBlob = await buildZip([{ name: "x", data: new Blob([bytes]) }]);
    const head = new DataView(await fromBlob.slice(0, 30).arrayBuffer());
    expect(head.getUint32(14, true)).toBe(crc32(bytes));
  });
});

describe("limits of the stored format", () => {
  // A Blob that claims a size without holding the bytes: the limits are checked before any read.
  const sized = (size: number) => ({ size }) as unknown as Blob;

  it.each([
    [
      "more than 65,535 entries",
      Array.from({ length: 65_536 }, (_, i) => ({
        name: `${i}`,
        data: new Uint8Array(0),
      })),
    ],
    ["a name over 65,535 bytes", [{ name: "a".repeat(0x10000), data: new Uint8Array(0) }]],
    [
      "4 GiB of data",
      [
        { name: "a", data: sized(0x80000000) },
        { name: "b", data: sized(0x80000000) },
      ],
    ],
  ])("refuses %s", SLOW, async (_what, entries) => {
    await expect(buildZip(entries as ZipEntry[])).rejects.toBeInstanceOf(ZipLimitError);
  });

  it("accepts exactly 65,535 entries", SLOW, async () => {
    const entries = Array.from({ length: 65_535 }, (_, i) => ({
      name: `${i}`,
      data: new Uint8Array(0),
    }));
    const v = new DataView(await (await buildZip(entries)).arrayBuffer());
    expect(v.getUint16(v.byteLength - 12, true)).toBe(65_535);
  });
});
