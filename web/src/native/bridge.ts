// How page code reaches the desktop program. Every lookup reads the window at the moment of
// the call, so a plain browser simply gets null and falls back to its own way.

export type NativeInvoke = <T = unknown>(
  command: string,
  args?: Record<string, unknown>,
) => Promise<T>;
export type NativeConvert = (path: string) => string;
/** A byte range of a native file: `length` bytes from `offset`, or the rest from `offset`. */
export interface NativeRange {
  offset: number;
  length?: number;
}
type NativeRead = (path: string, offset?: number, length?: number) => Promise<Uint8Array>;

interface BridgeCore {
  invoke?: unknown;
  convertFileSrc?: unknown;
  readFile?: unknown;
}

interface BridgeObject {
  core?: BridgeCore;
  invoke?: unknown; // the older place of the command function
  path?: { resourceDir?: unknown };
}

interface ShellInternals {
  convertFileSrc?: unknown;
}

declare global {
  interface Window {
    __LUMARO__?: BridgeObject;
    __LUMARO_INTERNALS__?: ShellInternals;
  }
}

function bridgeObject(): BridgeObject | undefined {
  return typeof window === "undefined" ? undefined : window.__LUMARO__;
}

function asFunction<T>(value: unknown): T | null {
  return typeof value === "function" ? (value as T) : null;
}

/** The command function of the core group, or null outside the desktop program. */
export function nativeInvoke(): NativeInvoke | null {
  return asFunction<NativeInvoke>(bridgeObject()?.core?.invoke);
}

/** The core command function, else the one at the older top-level place. */
export function nativeInvokeWithLegacy(): NativeInvoke | null {
  return nativeInvoke() ?? asFunction<NativeInvoke>(bridgeObject()?.invoke);
}

/** Turns a native file path into an address fetchable through the asset scheme. */
export function nativeFileUrl(): NativeConvert | null {
  return asFunction<NativeConvert>(bridgeObject()?.core?.convertFileSrc);
}

/** The core converter, else the shell internals' one. */
export function nativeFileUrlWithInternals(): NativeConvert | null {
  return (
    nativeFileUrl() ??
    asFunction<NativeConvert>(
      typeof window === "undefined" ? undefined : window.__LUMARO_INTERNALS__?.convertFileSrc,
    )
  );
}

/**
 * The bytes of a native file the asset scheme serves, whole or a range: through the memory the
 * desktop program shares with the page where it has it, else through a fetch of the asset
 * address. Rejects with the program's text when the file cannot be read, and with "asset 协议不可用"
 * outside the desktop program.
 */
export async function readNativeFile(path: string, range?: NativeRange): Promise<Uint8Array> {
  const read = asFunction<NativeRead>(bridgeObject()?.core?.readFile);
  if (read) return range ? read(path, range.offset, range.length) : read(path);
  const convert = nativeFileUrl();
  if (!convert) throw "asset 协议不可用";
  const headers: Record<string, string> = {};
  if (range?.length === 0) return new Uint8Array(0);
  if (range) {
    const last = range.length === undefined ? "" : String(range.offset + range.length - 1);
    headers.Range = `bytes=${range.offset}-${last}`;
  }
  const response = await fetch(convert(path), { headers });
  if (!response.ok) throw await response.text();
  return new Uint8Array(await response.arrayBuffer());
}

/** Both the command function and the converter, or null when either is missing. */
export function nativeBridge(): { invoke: NativeInvoke; convert: NativeConvert } | null {
  const invoke = nativeInvoke();
  const convert = nativeFileUrl();
  return invoke && convert ? { invoke, convert } : null;
}

/** Whether the page runs in the desktop program; fixed when this module loads. */
export const isDesktopShell: boolean =
  typeof window !== "undefined" && window.__LUMARO_INTERNALS__ !== undefined;

/** The program's resource folder (only called inside the desktop program). */
export async function resourceDirectory(): Promise<string> {
  const query = asFunction<() => Promise<string>>(bridgeObject()?.path?.resourceDir);
  if (!query) throw "resource folder query unavailable";
  return query();
}
