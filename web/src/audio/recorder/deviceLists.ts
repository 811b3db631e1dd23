// The input devices offered: the native list inside the desktop program, else the browser's.
// The first listing can take seconds, so it is started early and its result kept for the
// recording view to show at once.
import { nativeInvoke } from "../../native/bridge";

export interface NativeDevice {
  id: string;
  name: string;
  is_default: boolean;
}

export interface DeviceLists {
  native: NativeDevice[];
  browser: MediaDeviceInfo[];
}

let known: DeviceLists = { native: [], browser: [] };
let running: Promise<DeviceLists> | null = null;

/** The lists of the last refresh that ended (empty before any). */
export function knownDeviceLists(): DeviceLists {
  return known;
}

// Refreshes one of the two lists, keeping the other as it was.
async function listDevices(current: DeviceLists): Promise<DeviceLists> {
  const invoke = nativeInvoke();
  if (invoke) {
    try {
      const reply = await invoke<NativeDevice[] | null>("list_input_devices");
      return { ...current, native: reply ?? [] };
    } catch {
      // fall back to the browser's devices
    }
  }
  try {
    const all = await navigator.mediaDevices.enumerateDevices();
    return { ...current, browser: all.filter((d) => d.kind === "audioinput") };
  } catch {
    return current;
  }
}

/** Refreshes the lists; a call while a refresh runs shares it. */
export function refreshDeviceLists(): Promise<DeviceLists> {
  running ??= listDevices(known)
    .then((lists) => (known = lists))
    .finally(() => (running = null));
  return running;
}
