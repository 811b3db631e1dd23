// Third-party scripts the page loads at run time by address, taken from their npm packages at
// build time (never committed): emitted into the build and served by the dev server.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

/**
 * Page address (without the leading slash) → file inside node_modules. The inference runtime is
 * its CPU-only build: the separation runs on the wasm provider alone, and the GPU build's larger
 * code costs the page memory for nothing.
 */
export const RUNTIME_FILES = {
  "lame/lame.mjs": "@mediabunny/mp3-encoder/dist/modules/build/lame.js",
  "ort/ort.wasm.bundle.min.js": "onnxruntime-web/dist/ort.wasm.bundle.min.mjs",
  "ort/ort-wasm-simd-threaded.mjs": "onnxruntime-web/dist/ort-wasm-simd-threaded.mjs",
  "ort/ort-wasm-simd-threaded.wasm": "onnxruntime-web/dist/ort-wasm-simd-threaded.wasm",
};

const CJS_HEAD = '"use strict";\nObject.defineProperty(exports, "__esModule", { value: true });\n';
const CJS_EXPORT = "exports.default = Module;";

/**
 * The WebAssembly build of LAME ships as a CommonJS file that also reads `import.meta`, which
 * neither a module nor a classic script accepts: this turns it into the module it is meant as.
 */
export function lameAsModule(source) {
  if (!source.startsWith(CJS_HEAD) || !source.includes(CJS_EXPORT))
    throw new Error("the LAME module's packaging changed: adapt lameAsModule");
  return source.slice(CJS_HEAD.length).replace(CJS_EXPORT, "export default Module;");
}

const ADAPTED = { "lame/lame.mjs": lameAsModule };

/** The bytes the page gets for `address`. */
export function runtimeFileSource(address) {
  const file = fileURLToPath(new URL(`./node_modules/${RUNTIME_FILES[address]}`, import.meta.url));
  const adapt = ADAPTED[address];
  return adapt ? adapt(readFileSync(file, "utf8")) : readFileSync(file);
}

const contentTypes = { js: "text/javascript", mjs: "text/javascript", wasm: "application/wasm" };

/** @returns {import("vite").Plugin} */
export function runtimeFiles() {
  return {
    name: "lumaro-runtime-files",
    generateBundle() {
      for (const address of Object.keys(RUNTIME_FILES)) {
        this.emitFile({
          type: "asset",
          fileName: address,
          source: runtimeFileSource(address),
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
        res.end(runtimeFileSource(address));
      });
    },
  };
}
