// One test-only page served beside a real lumaro-cloud that accepts its origin, and a Chromium
// whose contexts are the test's devices. `close` ends them all.
import { rm } from "node:fs/promises";
import { launchBrowser, serveFolder } from "./browser.mjs";
import { startCloud } from "./cloud.mjs";
import { buildTestPage } from "./testPage.mjs";

export async function startPageBench(pageName) {
  const pagesDir = await buildTestPage(pageName);
  const pages = await serveFolder(pagesDir);
  const cloud = await startCloud({ origins: [pages.url] });
  const browser = await launchBrowser();
  const contexts = [];
  return {
    pages,
    cloud,
    async newContext() {
      const context = await browser.newContext();
      contexts.push(context);
      return context;
    },
    async close() {
      for (const context of contexts) await context.close();
      await browser.close();
      await cloud.stop();
      await pages.close();
      await rm(pagesDir, { recursive: true, force: true });
    },
  };
}
