// The frame test page: a signed-in workbench in a new context of the bench, and its store
// reached from a test (run a function on its state, or wait until one holds).
import { routeToCloud } from "./cloud.mjs";
import { signInThroughPage } from "./signIn.mjs";

/** A new 1280 x 800 context signed in as `phone`; `errors` collects the page's uncaught errors. */
export async function openFramePage(bench, phone) {
  const context = await bench.newContext({
    viewport: { width: 1280, height: 800 },
  });
  await routeToCloud(context, bench.cloud);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await signInThroughPage(
    page,
    bench.pages.url,
    bench.cloud,
    phone,
    "/frame.html",
  );
  await page.locator("#workbench").waitFor();
  return { context, page, errors };
}

/** Runs `fn(state, arg)` in the page and gives its result. */
export function frameStore(page, fn, arg) {
  return page.evaluate(
    ([source, value]) =>
      new Function("s", "value", `return (${source})(s, value)`)(
        window.frameHarness.store.getState(),
        value,
      ),
    [String(fn), arg],
  );
}

export async function waitForFrameStore(page, fn, arg, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await frameStore(page, fn, arg))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${fn}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
