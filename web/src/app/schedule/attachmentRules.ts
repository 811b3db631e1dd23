// Limits, size texts and how an attachment is opened.
export const MAX_ATTACHMENTS = 20;
export const MAX_ATTACHMENT_BYTES = 50 * 1024 * 1024;

const MB = 1024 * 1024;

export function sizeText(bytes: number): string {
  if (bytes > MB) return `${(bytes / MB).toFixed(1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}

// Types a browser shows without running anything of the file. SVG and HTML can carry script,
// which would run in the page's own origin, so they are downloaded instead.
const INLINE_TYPES = new Set([
  "image/png",
  "image/jpeg",
  "image/gif",
  "image/webp",
  "image/bmp",
  "image/avif",
  "application/pdf",
]);

export function opensInline(mime: string): boolean {
  return INLINE_TYPES.has(mime.toLowerCase());
}

export interface AddOutcome {
  added: number;
  /** Files not taken because the event already held the most it may. */
  overLimit: string[];
  /** Names of files refused for their size. */
  tooLarge: string[];
  /** Files the database refused, with its reason. */
  failed: { name: string; reason: string }[];
}

const quoted = (names: string[]) => names.map((name) => `「${name}」`).join("、");

/** One notice for a whole pick, naming every file not added and why. */
export function addSummary(outcome: AddOutcome): { text: string; kind: "ok" | "warn" | "err" } {
  const parts: string[] = [];
  if (outcome.added > 0) parts.push(`已添加 ${outcome.added} 个附件`);
  if (outcome.overLimit.length > 0) {
    parts.push(`单档期附件最多 ${MAX_ATTACHMENTS} 个，${quoted(outcome.overLimit)}未添加`);
  }
  if (outcome.tooLarge.length > 0) {
    parts.push(`${quoted(outcome.tooLarge)}超过 50MB 上限，已跳过`);
  }
  for (const { name, reason } of outcome.failed) parts.push(`「${name}」保存失败：${reason}`);
  const refused = outcome.tooLarge.length > 0 || outcome.failed.length > 0;
  const kind = refused ? "err" : outcome.overLimit.length > 0 ? "warn" : "ok";
  return { text: parts.join("；"), kind };
}

export type AttachmentKind = "image" | "document" | "other";

export function attachmentKind(mime: string): AttachmentKind {
  if (mime.startsWith("image/")) return "image";
  if (mime.includes("pdf")) return "document";
  return "other";
}
