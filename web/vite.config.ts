import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { runtimeFiles } from "./runtimeFiles.mjs";
import { earlyScript } from "./earlyScript.mjs";

const OPEN_DATABASE = "src/openDatabase.ts";

export default defineConfig({
  plugins: [react(), runtimeFiles(), earlyScript(OPEN_DATABASE)],
  base: "/",
  // The separation worker imports the inference runtime as a module.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
    rollupOptions: { input: { index: "index.html", openDatabase: OPEN_DATABASE } },
  },
  test: {
    environment: "happy-dom",
    // Budgets for a machine whose cores are all busy: a hung test still fails, only later.
    testTimeout: 20_000,
    hookTimeout: 60_000,
    include: ["src/**/*.test.{ts,tsx}", "*.test.mjs"],
  },
});
