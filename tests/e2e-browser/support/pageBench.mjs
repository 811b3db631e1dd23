// A served page beside a real lumaro-cloud that accepts its origin, and a Chromium whose contexts
// are the test's devices. `close` ends them all.
import { rm } from "node:fs/promises";
import { launchBrowser, serveFolder, webDist } from "./browser.mjs";
import { startCloud } from "./cloud.mjs";
import { buildTestPage } from "./testPage.mjs";

/** The built app (web/dist) or another folder of pages; `browserArgs` go to Chromium. */
export async function startBench(folder = webDist, { browserArgs = [] } = {}) {
  const pages = await serveFolder(folder);
  const cloud = await startCloud({ origins: [pages.url] });
  const browser = await launchBrowser(browserArgs);
  const contexts = [];
  return {
    pages,
    cloud,
    async newContext(options) {
      const context = await browser.newContext(options);
      contexts.push(context);
      return context;
    },
    async close() {
      for (const context of contexts) await context.close();
      await browser.close();
      await cloud.stop();
      await pages.close();
    },
  };
}

/** One test-only page of web/test-pages, built for this bench and removed with it. */
export async function startPageBench(pageName, options) {
  const pagesDir = await buildTestPage(pageName);
  const bench = await startBench(pagesDir, options);
  return {
    ...bench,
    async close() {
      await bench.close();
      await rm(pagesDir, { recursive: true, force: true });
    },
  };
}
