import type { Plugin } from "vite";

export declare const RUNTIME_FILES: Record<string, string>;
export declare function lameAsModule(source: string): string;
export declare function runtimeFileSource(address: string): string | Buffer;
export declare function runtimeFiles(): Plugin;
