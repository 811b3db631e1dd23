// Builds the audio test page (web/test-pages) into a temporary folder with Vite, serves it and
// opens it in Chromium. The page is never part of the shipped app.
import { mkdir, rm, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { launchBrowser, serveFolder } from "./browser.mjs";
import { buildTestPage } from "./testPage.mjs";

/**
 * The built page in a fresh Chromium. `initScript` runs in the page before its modules (a fake
 * desktop bridge, for instance); `files` (address → bytes) are served beside the page. Call
 * `close` when done.
 */
export async function openAudioPage({ initScript, files = {} } = {}) {
  const outDir = await buildTestPage("audio");
  for (const [address, bytes] of Object.entries(files)) {
    const path = join(outDir, address);
    await mkdir(dirname(path), { recursive: true });
    await writeFile(path, bytes);
  }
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
