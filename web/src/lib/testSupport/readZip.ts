// Reads an archive back with another language's standard library, checking every CRC.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const PYTHON_READER = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({"bad": z.testzip(), "files": [
        {"name": i.filename, "utf8": bool(i.flag_bits & 0x800), "method": i.compress_type,
         "data": list(z.read(i))} for i in z.infolist()]}))
`;

// Debian's own interpreter: a version manager's shim earlier on PATH costs seconds a start.
const PYTHON = "/usr/bin/python3";

/** The budget of a test that builds an archive and reads it back: the test DOM's Blob copies
 * every part and the reader is a process of its own, seconds each on a loaded machine. */
export const ZIP_TEST_BUDGET = { timeout: 60_000 };

export interface ReadBackFile {
  name: string;
  utf8: boolean;
  method: number;
  data: number[];
}

export async function readZipBack(
  archive: Blob,
): Promise<{ bad: string | null; files: ReadBackFile[] }> {
  const dir = mkdtempSync(join(tmpdir(), "zip-read-"));
  try {
    const file = join(dir, "a.zip");
    writeFileSync(file, new Uint8Array(await archive.arrayBuffer()));
    return JSON.parse(execFileSync(PYTHON, ["-c", PYTHON_READER, file], { encoding: "utf8" }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
