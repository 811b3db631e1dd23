// Local-storage keys of the account and platform.
export const KEY = {
  deviceUid: "pl_device_uid",
  accessToken: "pl_access_token",
  refreshToken: "pl_refresh_token",
  lastUid: "pl_last_uid",
  previousDeviceUid: "pl_previous_device_uid",
  platform: "pl_platform",
  appVersion: "pl_app_version",
  // The last skin and theme chosen, for the screens shown before the settings are read.
  lastTheme: "pl_last_theme",
} as const;

export function readKey(key: string): string | null {
  return localStorage.getItem(key);
}

export function writeKey(key: string, value: string): void {
  localStorage.setItem(key, value);
}

export function removeKey(key: string): void {
  localStorage.removeItem(key);
}
