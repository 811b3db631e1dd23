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
    return JSON.parse(execFileSync("python3", ["-c", PYTHON_READER, file], { encoding: "utf8" }));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
