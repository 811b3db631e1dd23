// Builds the browser tests' pages; the app build (vite.config.ts) never includes them.
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const pages = fileURLToPath(new URL("./test-pages/", import.meta.url));

export default defineConfig({
  root: pages,
  base: "/",
  logLevel: "warn",
  build: {
    emptyOutDir: true,
    rollupOptions: { input: { data: pages + "data.html" } },
  },
});
