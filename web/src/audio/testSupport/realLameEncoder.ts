// The real LAME module, as the page serves it, for tests that run under node.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { runtimeFileSource } from "../../../runtimeFiles.mjs";
import { wasmEncoderClass, type LameModuleFactory } from "../lameWasm";
import type { LameEncoderClass } from "../mp3Blocks";

/** Loads the module from a file of its own and gives its encoder class. */
export async function realEncoderClass(): Promise<LameEncoderClass> {
  const folder = mkdtempSync(join(tmpdir(), "lumaro-lame-"));
  const file = join(folder, "lame.mjs");
  writeFileSync(file, runtimeFileSource("lame/lame.mjs"));
  try {
    const { default: createModule } = (await import(
      /* @vite-ignore */ pathToFileURL(file).href
    )) as { default: LameModuleFactory };
    return wasmEncoderClass(await createModule());
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
