// Start-up failures and orderly ends of the real program, run without the driver.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { test } from "node:test";
import {
  environmentFor,
  freshDirs,
  lumaroBinary,
} from "./support/webdriver.mjs";

function start(env) {
  const child = spawn(lumaroBinary, [], {
    env,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => {
    child.on("exit", (code, signal) => resolve({ code, signal, stderr }));
  });
  return { child, exited };
}

// Resolves once the program's window is on screen (its quit signals are handled by then).
function windowShown(pid) {
  return new Promise((resolve, reject) => {
    execFile(
      "xdotool",
      ["search", "--sync", "--onlyvisible", "--pid", String(pid)],
      { timeout: 30000 },
      (error, stdout) => (error ? reject(error) : resolve(stdout.trim())),
    );
  });
}

function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`${what} took longer than ${ms} ms`)),
      ms,
    );
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

test("without a display the program stops with exit code 101 and says why", async () => {
  const env = environmentFor(freshDirs());
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const { exited } = start(env);
  const r = await within(exited, 20000, "the failed start");
  assert.equal(r.code, 101);
  assert.match(r.stderr, /error while running Lumaro: /);
});

for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  test(`${signal} ends the program in order`, async () => {
    const { child, exited } = start(environmentFor(freshDirs()));
    let r;
    try {
      assert.ok(await windowShown(child.pid));
      assert.equal(
        child.exitCode,
        null,
        "the program is still running before the signal",
      );
      child.kill(signal);
      r = await within(exited, 15000, "the orderly end");
    } finally {
      if (child.exitCode === null) child.kill("SIGKILL");
    }
    assert.deepEqual(
      { code: r.code, signal: r.signal },
      { code: 0, signal: null },
    );
  });
}
