// This installation's identity and the platform and version it reports to the cloud.
import { nativeInvokeWithLegacy } from "../native/bridge";
import { KEY, readKey, writeKey } from "./storage";

let platformOverride = "";
let versionOverride = "";

function newWebId(): string {
  return "web-" + Math.random().toString(36).slice(2) + Date.now().toString(36);
}

/** The stored device id; a new web id is made and stored when there is none. */
export function getDeviceUid(): string {
  const stored = readKey(KEY.deviceUid);
  if (stored) return stored;
  const id = newWebId();
  writeKey(KEY.deviceUid, id);
  return id;
}

const HARDWARE_ID = /^hw-(mac|win)-/;

/** The device id for this run: the native hardware identity when valid, else the stored id. */
export async function resolveHardwareId(): Promise<string> {
  const invoke = nativeInvokeWithLegacy();
  if (!invoke) return getDeviceUid();
  let answer: unknown;
  try {
    answer = await invoke("hardware_id");
  } catch {
    return getDeviceUid();
  }
  if (typeof answer !== "string" || !HARDWARE_ID.test(answer)) return getDeviceUid();
  const stored = readKey(KEY.deviceUid);
  if (stored === answer) return answer;
  if (!stored?.startsWith("hw-")) writeKey(KEY.previousDeviceUid, stored ?? "");
  writeKey(KEY.deviceUid, answer);
  return answer;
}

/** Overrides the platform; the version only when one is given. */
export function setClientInfo(platform: string, version: string): void {
  platformOverride = platform;
  if (version) versionOverride = version;
}

export function getPlatform(): string {
  if (platformOverride) return platformOverride;
  const stored = readKey(KEY.platform);
  if (stored) return stored;
  if (nativeInvokeWithLegacy()) {
    return /Mac|iPhone|iPad/i.test(navigator.userAgent) ? "mac" : "win";
  }
  return "web";
}

export function getAppVersion(): string {
  return versionOverride || readKey(KEY.appVersion) || "0.0.0";
}
