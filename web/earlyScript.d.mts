import type { Plugin } from "vite";

export declare function earlyScript(entry: string): Plugin;
