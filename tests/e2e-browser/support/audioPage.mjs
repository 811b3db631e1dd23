// Builds the audio test page (web/test-pages) into a temporary folder with Vite, serves it and
// opens it in Chromium. The page is never part of the shipped app.
import { mkdtemp, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { launchBrowser, repoRoot, serveFolder } from "./browser.mjs";

const webRoot = join(repoRoot, "web");

async function buildAudioPage() {
  const require = createRequire(join(webRoot, "package.json"));
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const outDir = await mkdtemp(join(tmpdir(), "lumaro-audio-page-"));
  await build({
    configFile: false,
    root: join(webRoot, "test-pages"),
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: join(webRoot, "test-pages", "audio.html") },
    },
  });
  return outDir;
}

/**
 * The built page in a fresh Chromium. `initScript` runs in the page before its modules (a fake
 * desktop bridge, for instance). Call `close` when done.
 */
export async function openAudioPage({ initScript } = {}) {
  const outDir = await buildAudioPage();
  const server = await serveFolder(outDir);
  const browser = await launchBrowser();
  const page = await browser.newPage();
  if (initScript) await page.addInitScript(initScript);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.goto(`${server.url}/audio.html`);
  await page.waitForFunction(() => window.audioHarness !== undefined);
  return {
    page,
    browser,
    url: server.url,
    errors,
    async close() {
      await browser.close();
      await server.close();
      await rm(outDir, { recursive: true, force: true });
    },
  };
}
