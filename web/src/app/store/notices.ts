// Store texts that more than one action shows.
export function conflictText(n: number): string {
  return `有 ${n} 条改动在其他设备被修改过，未能同步`;
}

export const TOAST_MS = 2600;

export function lockNotSavedText(error: unknown): string {
  const detail = error instanceof Error ? error.message : String(error);
  return `歌单锁定状态保存失败：${detail}`;
}

interface Sized {
  label: string;
  bytes: number;
}

function sizedNames(items: readonly Sized[]): string {
  return items.map((item) => `「${item.label}」（${megabytes(item.bytes)}）`).join("、");
}

/** Names what the cloud takes nothing this large of, so it stays on this device. */
export function localOnlyText(items: readonly Sized[]): string {
  return `${sizedNames(items)}过大，云端无法保存，只留在本机`;
}

/** Names the songs too large to be played from memory, which were not imported. */
export function oversizedText(items: readonly Sized[], limitBytes: number): string {
  return `${sizedNames(items)}超过单首 ${limitBytes / 1048576} MB 的上限，未导入`;
}

/** Names the files no decoder can read, which were not imported. */
export function unreadableText(titles: readonly string[]): string {
  return `${titles.map((title) => `「${title}」`).join("、")}无法读取音频，未导入`;
}

/** The records a push held back as too large for the cloud; the rest synced as usual. */
export function heldRecordsNotice(held: readonly Sized[]): string {
  return `${localOnlyText(held)}；其余改动照常同步`;
}

export function megabytes(bytes: number): string {
  return (bytes / 1048576).toFixed(1) + " MB";
}
