import type { Plugin } from "vite";

export declare const RUNTIME_FILES: Record<string, string>;
export declare function runtimeFiles(): Plugin;
