// The brand fields' limits and which logo files may be chosen.
export const BRAND_NAME_MAX = 20;
export const BRAND_TAGLINE_MAX = 40;
export const LOGO_MAX_BYTES = 2097152;

const LOGO_TYPES = ["image/jpeg", "image/png", "image/webp"];

/** Why a chosen logo file is refused, or null when it may be uploaded. */
export function logoRefusal(file: Pick<File, "type" | "size">): string | null {
  if (!LOGO_TYPES.some((type) => file.type.includes(type))) return "仅支持 JPG/PNG/WebP 格式";
  if (file.size > LOGO_MAX_BYTES) return "Logo 不能超过 2MB";
  return null;
}
