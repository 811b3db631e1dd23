// Builds one test-only page of web/test-pages into a temporary folder with Vite; such pages are
// never part of the shipped app.
import { mkdtemp } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { repoRoot } from "./browser.mjs";

const webRoot = join(repoRoot, "web");

/** Builds web/test-pages/<name>.html and returns the folder holding the result. */
export async function buildTestPage(name) {
  const require = createRequire(join(webRoot, "package.json"));
  const { build } = await import(pathToFileURL(require.resolve("vite")).href);
  const { runtimeFiles } = await import(
    pathToFileURL(join(webRoot, "runtimeFiles.mjs")).href
  );
  const { default: react } = await import(
    pathToFileURL(require.resolve("@vitejs/plugin-react")).href
  );
  const outDir = await mkdtemp(join(tmpdir(), `lumaro-${name}-page-`));
  await build({
    configFile: false,
    plugins: [react(), runtimeFiles()],
    root: join(webRoot, "test-pages"),
    logLevel: "warn",
    worker: { format: "es" },
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: { input: join(webRoot, "test-pages", `${name}.html`) },
    },
  });
  return outDir;
}
