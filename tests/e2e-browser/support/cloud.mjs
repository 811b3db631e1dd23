// A real lumaro-cloud for browser tests: a fresh data folder, a free loopback port, sign-in
// codes read from its outbox, and the page's requests for the default API base routed to it.
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { repoRoot } from "./browser.mjs";

const run = promisify(execFile);

/** The address the built page talks to when no other API base was set at build time. */
export const PAGE_API_ORIGIN = "http://127.0.0.1:8787";

export const cloudBinary = join(
  process.env.LUMARO_BUILD_DIR || join(repoRoot, "build"),
  "cloud",
  "lumaro-cloud",
);

async function freePort() {
  const server = createServer();
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address();
  await new Promise((ok) => server.close(ok));
  return port;
}

/**
 * Waits for the service's own "listening" line: only then is the port its own, not another
 * process's that answers on it. Resolves false when it exited without listening.
 */
function listening(child, output) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error("lumaro-cloud did not start within 15 s")),
      15_000,
    );
    const check = () => {
      if (!/listening on http:/.test(output())) return;
      cleanUp();
      resolve(true);
    };
    const exited = () => {
      cleanUp();
      resolve(false);
    };
    const cleanUp = () => {
      clearTimeout(timer);
      child.stderr.off("data", check);
      child.off("exit", exited);
    };
    child.stderr.on("data", check);
    child.once("exit", exited);
    check();
  });
}

/**
 * Starts the service, on `port` when given, else on a free one. `origins` are the page origins it
 * accepts; sign-in codes may be resent at once so several devices of one account can sign in
 * quickly.
 */
export async function startCloud({ origins = [], port: fixedPort } = {}) {
  if (!existsSync(cloudBinary)) throw new Error(`${cloudBinary} is not built`);
  const dataDir = await mkdtemp(join(tmpdir(), "lumaro-cloud-"));
  const config = join(dataDir, "settings.json");
  await writeFile(
    config,
    JSON.stringify({ cors_origins: origins, code_resend_seconds: 0 }),
  );
  // A free port may be taken before the service binds it; it then exits and another is tried.
  let child, port;
  let log = "";
  for (let attempt = 0; attempt < 5; attempt++) {
    port = fixedPort ?? (await freePort());
    log = "";
    child = spawn(
      cloudBinary,
      ["serve", "--data", dataDir, "--port", String(port), "--config", config],
      { stdio: ["ignore", "ignore", "pipe"] },
    );
    child.stderr.on("data", (chunk) => (log += chunk));
    let up;
    try {
      up = await listening(child, () => log);
    } catch (error) {
      child.kill();
      throw new Error(`${error.message}\n${log}`);
    }
    if (up) break;
    if (fixedPort || !/cannot listen/.test(log))
      throw new Error(`lumaro-cloud exited with ${child.exitCode}\n${log}`);
  }
  if (child.exitCode !== null)
    throw new Error(`lumaro-cloud found no free port\n${log}`);
  const origin = `http://127.0.0.1:${port}`;
  // A test file whose set-up failed before it could hold this service must still end, and
  // must not leave the service behind on a port the next file needs.
  const running = child;
  const killOnExit = () => running.kill("SIGKILL");
  process.once("exit", killOnExit);
  running.unref();
  running.stderr.unref();

  return {
    origin,
    dataDir,
    log: () => log,
    /** The latest unexpired sign-in code sent to `phone`. */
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
      process.off("exit", killOnExit);
      if (child.exitCode === null) {
        // Held again, or the process could end before the service's exit is seen.
        child.ref();
        const exited = new Promise((ok) => child.once("exit", ok));
        child.kill("SIGTERM");
        await exited;
      }
      await rm(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * Sends a browser context's requests for the page's API origin to `cloud`. The returned switch
 * cuts the context off the service, as a lost network would.
 */
export async function routeToCloud(context, cloud) {
  const link = { offline: false };
  await context.route(PAGE_API_ORIGIN + "/**", async (route) => {
    if (link.offline) {
      await route.abort("internetdisconnected");
      return;
    }
    const url =
      cloud.origin + route.request().url().slice(PAGE_API_ORIGIN.length);
    try {
      const response = await route.fetch({ url });
      await route.fulfill({ response });
    } catch {
      // The service or the context went away mid-request: the page sees a failed request, and
      // a context already closed has nobody left to tell.
      await route.abort("failed").catch(() => {});
    }
  });
  return link;
}
