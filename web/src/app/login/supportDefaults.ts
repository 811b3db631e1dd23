// Support contacts shown until the service publishes its own (deployment settings).
export interface SupportContacts {
  wechat: string;
  email: string;
  qrcode?: string;
}

export const DEFAULT_SUPPORT: SupportContacts = {
  wechat: import.meta.env.VITE_SUPPORT_WECHAT || "lumaro_kefu",
  email: import.meta.env.VITE_SUPPORT_EMAIL || "support@lumaro.example",
};

/** The service's contacts replace the defaults whole when any of them is given. */
export function supportFromConfig(support: Partial<SupportContacts> | null | undefined) {
  if (!support || !(support.wechat || support.email || support.qrcode)) return null;
  return { wechat: support.wechat || "", email: support.email || "", qrcode: support.qrcode || "" };
}

export const PHONE_PATTERN = /^1[3-9]\d{9}$/;
export const CODE_COOLDOWN_S = 60;
