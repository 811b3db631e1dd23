// The input devices offered: the native list inside the desktop program, else the browser's.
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

/** Refreshes one of the two lists, keeping the other as it was. */
export async function refreshDeviceLists(current: DeviceLists): Promise<DeviceLists> {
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
