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

export type AttachmentKind = "image" | "document" | "other";

export function attachmentKind(mime: string): AttachmentKind {
  if (mime.startsWith("image/")) return "image";
  if (mime.includes("pdf")) return "document";
  return "other";
}
