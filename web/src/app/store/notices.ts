// Store texts that more than one action shows.
export function conflictText(n: number): string {
  return `有 ${n} 条改动在其他设备被修改过，未能同步`;
}

export const TOAST_MS = 2600;

export function lockNotSavedText(error: unknown): string {
  const detail = error instanceof Error ? error.message : String(error);
  return `歌单锁定状态保存失败：${detail}`;
}
