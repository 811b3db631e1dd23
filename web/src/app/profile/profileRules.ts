// What the profile dialog accepts as a nickname and as an avatar file.
export const NICKNAME_MAX = 20;
export const AVATAR_MAX_BYTES = 2 * 1024 * 1024;
export const AVATAR_TYPES = ["image/jpeg", "image/png", "image/webp"];

/** The warning for a file that cannot be an avatar, or null when it can. */
export function avatarProblem(file: { type: string; size: number }): string | null {
  if (!AVATAR_TYPES.some((type) => file.type.includes(type))) return "仅支持 JPG/PNG/WebP 格式";
  if (file.size > AVATAR_MAX_BYTES) return "头像不能超过 2MB";
  return null;
}

export function nicknameProblem(name: string): string | null {
  return name.length < 1 || name.length > NICKNAME_MAX ? `昵称需 1-${NICKNAME_MAX} 个字` : null;
}
