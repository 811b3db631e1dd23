// Third-party scripts the page loads at run time by address, taken from their npm packages at
// build time (never committed): emitted into the build and served by the dev server.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

/** Page address (without the leading slash) → file inside node_modules. */
export const RUNTIME_FILES = {
  "lame.min.js": "lamejs/lame.min.js",
  "ort/ort.all.bundle.min.js": "onnxruntime-web/dist/ort.all.bundle.min.mjs",
  "ort/ort-wasm-simd-threaded.jsep.mjs": "onnxruntime-web/dist/ort-wasm-simd-threaded.jsep.mjs",
  "ort/ort-wasm-simd-threaded.jsep.wasm": "onnxruntime-web/dist/ort-wasm-simd-threaded.jsep.wasm",
};

const contentTypes = { js: "text/javascript", mjs: "text/javascript", wasm: "application/wasm" };

/** @returns {import("vite").Plugin} */
export function runtimeFiles() {
  const sourceOf = (address) =>
    fileURLToPath(new URL(`./node_modules/${RUNTIME_FILES[address]}`, import.meta.url));
  return {
    name: "lumaro-runtime-files",
    generateBundle() {
      for (const address of Object.keys(RUNTIME_FILES)) {
        this.emitFile({
          type: "asset",
          fileName: address,
          source: readFileSync(sourceOf(address)),
        });
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const address = (req.url ?? "").split("?")[0].replace(/^\//, "");
        if (!Object.hasOwn(RUNTIME_FILES, address)) return next();
        res.setHeader(
          "Content-Type",
          contentTypes[address.split(".").pop()] ?? "application/octet-stream",
        );
        res.end(readFileSync(sourceOf(address)));
      });
    },
  };
}
