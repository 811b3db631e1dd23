// The real lumaro-cloud on the address the embedded page is built for, with a fresh data folder
// and the program's page origin allowed.
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { buildDir } from "./webdriver.mjs";

const run = promisify(execFile);
const cloudBinary = join(buildDir, "cloud", "lumaro-cloud");
export const PAGE_ORIGIN = "app://localhost";
export const CLOUD_PORT = 8787;

export async function startCloud() {
  if (!existsSync(cloudBinary)) throw new Error(`${cloudBinary} is not built`);
  const dataDir = await mkdtemp(join(tmpdir(), "lumaro-cloud-desktop-"));
  const config = join(dataDir, "settings.json");
  await writeFile(
    config,
    JSON.stringify({ cors_origins: [PAGE_ORIGIN], code_resend_seconds: 0 }),
  );
  const child = spawn(
    cloudBinary,
    [
      "serve",
      "--data",
      dataDir,
      "--port",
      String(CLOUD_PORT),
      "--config",
      config,
    ],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  let log = "";
  child.stderr.on("data", (chunk) => (log += chunk));
  const origin = `http://127.0.0.1:${CLOUD_PORT}`;
  const deadline = Date.now() + 15_000;
  for (;;) {
    if (child.exitCode !== null)
      throw new Error(`lumaro-cloud exited (port ${CLOUD_PORT} busy?)\n${log}`);
    try {
      if ((await fetch(origin + "/v1/config/app")).ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      child.kill();
      throw new Error(`lumaro-cloud did not start\n${log}`);
    }
    await new Promise((ok) => setTimeout(ok, 100));
  }
  return {
    async signInCode(phone) {
      const { stdout } = await run(cloudBinary, [
        "sms-outbox",
        "--data",
        dataDir,
        phone,
      ]);
      return stdout.trim();
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((ok) => child.once("exit", ok));
        child.kill("SIGTERM");
        await exited;
      }
      await rm(dataDir, { recursive: true, force: true });
    },
  };
}
