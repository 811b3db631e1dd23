// A small W3C WebDriver client for driving the real program through WebKitWebDriver.
// Every request has a client-side timeout: the driver can hang when the program misbehaves.
//
//   const app = await launch();              // fresh XDG folders and HOME, "--automation"
//   try {
//     const r = await app.session.invoke("get_app_info");   // {ok, value} or {ok, error}
//     await app.session.screenshot("name");                  // tests/artifacts/name.png
//   } finally {
//     await app.close();                     // quits the session, kills the driver
//   }
//
// `launch({ dirs })` with the same `freshDirs()` restarts the program on the same storage;
// `appDataDir(dirs)` is its application data folder; `launch({ env })` adds variables;
// `launch({ binary })` starts another copy of the program (with the resources beside it).
import { spawn } from "node:child_process";
import {
  copyFileSync,
  mkdtempSync,
  mkdirSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, "../../..");
export const buildDir = process.env.LUMARO_BUILD_DIR
  ? resolve(process.env.LUMARO_BUILD_DIR)
  : join(repoRoot, "build");
export const lumaroBinary = join(buildDir, "src/lumaro");

/**
 * Puts a copy of the program into `dir` with the web process's module beside it, as a build
 * tree has it (without the module no byte argument reaches the program). Returns its path.
 */
export function copyProgramTo(dir) {
  mkdirSync(dir, { recursive: true });
  const binary = join(dir, "lumaro");
  copyFileSync(lumaroBinary, binary);
  symlinkSync(
    join(buildDir, "src/web-extensions"),
    join(dir, "web-extensions"),
  );
  return binary;
}
export const artifactsDir = join(repoRoot, "tests/artifacts");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

/** Fresh XDG folders and HOME, so each test starts with empty storage. */
export function freshDirs(name = "lumaro-e2e") {
  const root = mkdtempSync(join(tmpdir(), `${name}-`));
  const dirs = {
    root,
    home: join(root, "home"),
    data: join(root, "data"),
    cache: join(root, "cache"),
    config: join(root, "config"),
  };
  for (const d of [dirs.home, dirs.data, dirs.cache, dirs.config])
    mkdirSync(d, { recursive: true });
  return dirs;
}

/** The application data folder of the program under these folders. */
export function appDataDir(dirs) {
  return join(dirs.data, "com.orvane.desktop");
}

export function environmentFor(dirs, extra = {}) {
  return {
    ...process.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_CONFIG_HOME: dirs.config,
    // The web process can outlive the session while it writes this cache, racing the clean-up.
    MESA_SHADER_CACHE_DISABLE: "true",
    // Driven by WebDriver the program keeps WebKit's drawing choice unless told to draw as it
    // does for a user without a GPU.
    LUMARO_DRAWING: "cpu",
    ...extra,
  };
}

/**
 * Variables that give the program Mesa's shader cache in `dir`, for benchmarks that time
 * painting: the tests turn it off, and every start would compile the shaders again.
 */
export function keptShaderCache(dir) {
  return { MESA_SHADER_CACHE_DISABLE: "false", MESA_SHADER_CACHE_DIR: dir };
}

const SCREENSHOT_REPAINT_START = `
  const dot = document.createElement("div");
  dot.id = "__screenshot-repaint";
  dot.style.cssText =
    "position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
  document.body.append(dot);
  let flip = false;
  dot.dataset.timer = String(setInterval(() => {
    flip = !flip;
    dot.style.background = flip ? "rgba(0,0,0,0.01)" : "rgba(0,0,0,0.02)";
  }, 50));`;
const SCREENSHOT_REPAINT_STOP = `
  const dot = document.getElementById("__screenshot-repaint");
  if (dot) {
    clearInterval(Number(dot.dataset.timer));
    dot.remove();
  }`;

export class WebDriverError extends Error {
  constructor(status, body) {
    super(`WebDriver ${status}: ${JSON.stringify(body)}`);
    this.status = status;
    this.body = body;
  }
}

/** WebKitWebDriver on a free port, with the given environment for the program it starts. */
export class Driver {
  static async start({ env = process.env, timeoutMs = 15000 } = {}) {
    // The port is free when chosen but another process may take it before the driver binds
    // it: the driver then exits at once, and another port is tried.
    const log = [];
    for (let attempt = 0; attempt < 5; attempt++) {
      const started = await Driver.startOn(await freePort(), env, timeoutMs);
      if (started.ready) return started.driver;
      log.push(...started.driver.log);
      if (!started.exited) break;
    }
    throw new Error(`WebKitWebDriver did not start:\n${log.join("")}`);
  }

  static async startOn(port, env, timeoutMs) {
    // A group of its own, so the program it starts can be ended with it.
    const child = spawn("WebKitWebDriver", [`--port=${port}`], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
      detached: true,
    });
    const driver = new Driver(port, child);
    child.stdout.on("data", (d) => driver.log.push(String(d)));
    child.stderr.on("data", (d) => driver.log.push(String(d)));
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (child.exitCode !== null)
        return { driver, ready: false, exited: true };
      try {
        const r = await fetch(`${driver.base}/status`, {
          signal: AbortSignal.timeout(1000),
        });
        if (r.ok && child.exitCode === null) return { driver, ready: true };
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    driver.kill();
    return { driver, ready: false, exited: false };
  }

  constructor(port, child) {
    this.port = port;
    this.child = child;
    this.base = `http://127.0.0.1:${port}`;
    this.log = [];
  }

  async request(method, path, body, timeoutMs = 30000) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const json = await response.json().catch(() => ({}));
    if (!response.ok) throw new WebDriverError(response.status, json);
    return json.value;
  }

  kill() {
    if (this.child.exitCode === null && this.child.signalCode === null)
      this.child.kill("SIGKILL");
  }

  /**
   * Ends the driver, then whatever it started that has not exited within `graceMs`: a program
   * stuck at start-up would otherwise keep the driver's output pipes, and the test file, alive.
   */
  async killAll(graceMs = 10000) {
    this.kill();
    const group = -this.child.pid;
    const alive = () => {
      try {
        process.kill(group, 0);
        return true;
      } catch {
        return false;
      }
    };
    const deadline = Date.now() + graceMs;
    while (alive() && Date.now() < deadline) await sleep(100);
    if (alive()) process.kill(group, "SIGKILL");
  }
}

/** One session: the program started by the driver with "--automation". */
export class Session {
  static async create(
    driver,
    { binary = lumaroBinary, args = ["--automation"], timeoutMs = 60000 } = {},
  ) {
    const value = await driver.request(
      "POST",
      "/session",
      {
        capabilities: {
          alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
        },
      },
      timeoutMs,
    );
    return new Session(driver, value.sessionId, value.capabilities);
  }

  constructor(driver, id, capabilities) {
    this.driver = driver;
    this.id = id;
    this.capabilities = capabilities;
  }

  cmd(method, path, body, timeoutMs) {
    return this.driver.request(
      method,
      `/session/${this.id}${path}`,
      body,
      timeoutMs,
    );
  }

  url() {
    return this.cmd("GET", "/url");
  }
  title() {
    return this.cmd("GET", "/title");
  }
  navigate(url) {
    return this.cmd("POST", "/url", { url });
  }
  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }
  /** Runs an async script; the script calls `done(value)` (the last argument). */
  executeAsync(script, args = [], timeoutMs = 30000) {
    const body = `const done = arguments[arguments.length - 1];\n${script}`;
    return this.cmd(
      "POST",
      "/execute/async",
      { script: body, args },
      timeoutMs + 5000,
    );
  }
  async setScriptTimeout(ms) {
    await this.cmd("POST", "/timeouts", { script: ms });
  }
  async findElement(css) {
    const v = await this.cmd("POST", "/element", {
      using: "css selector",
      value: css,
    });
    return Object.values(v)[0];
  }
  elementText(element) {
    return this.cmd("GET", `/element/${element}/text`);
  }
  click(element) {
    return this.cmd("POST", `/element/${element}/click`, {});
  }
  async screenshot(name) {
    // With the program drawing on the CPU the driver's screenshot waits for the page's next
    // paint, which a settled page never makes: one pixel repainted meanwhile lets it through.
    await this.execute(SCREENSHOT_REPAINT_START);
    let png;
    try {
      png = await this.cmd("GET", "/screenshot");
    } finally {
      await this.execute(SCREENSHOT_REPAINT_STOP).catch(() => undefined);
    }
    mkdirSync(artifactsDir, { recursive: true });
    const file = join(artifactsDir, `${name}.png`);
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }
  /** Polls `script` (sync) until it returns a truthy value. */
  async waitFor(
    script,
    { timeoutMs = 15000, intervalMs = 100, args = [] } = {},
  ) {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      last = await this.execute(script, args).catch((e) => e);
      if (last && !(last instanceof Error)) return last;
      await sleep(intervalMs);
    }
    throw new Error(`timed out waiting for ${script}: last ${last}`);
  }
  /** Calls a command through the page's bridge: {ok, value} or {ok: false, error}. */
  invoke(command, args) {
    return this.executeAsync(
      `window.__LUMARO__.core.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      [command, args],
    );
  }
  async quit() {
    try {
      await this.cmd("DELETE", "", undefined, 20000);
    } catch {
      // the program may be gone already
    }
  }
}

/**
 * Starts the driver and the program with fresh (or given) folders. `close()` always quits
 * the session and kills the driver.
 */
export async function launch({
  dirs = freshDirs(),
  env = {},
  args,
  binary,
} = {}) {
  const driver = await Driver.start({ env: environmentFor(dirs, env) });
  let session;
  try {
    session = await Session.create(driver, {
      ...(args && { args }),
      ...(binary && { binary }),
    });
    await session.waitFor("return document.readyState === 'complete';");
  } catch (e) {
    await driver.killAll(0);
    throw new Error(`${e.message}\n${driver.log.join("")}`);
  }
  return {
    driver,
    session,
    dirs,
    async close() {
      await session.quit();
      await driver.killAll();
    },
  };
}
