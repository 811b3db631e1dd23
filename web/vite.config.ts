import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { runtimeFiles } from "./runtimeFiles.mjs";

export default defineConfig({
  plugins: [react(), runtimeFiles()],
  base: "/",
  // The separation worker imports the inference runtime as a module.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
