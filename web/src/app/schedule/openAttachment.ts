// Shows an attachment: raster images and PDF in a new window, everything else as a download.
import type { Attachment } from "../../data/records";
import { opensInline } from "./attachmentRules";

// Long enough for the new window to have read the content.
const INLINE_URL_MS = 60_000;
const DOWNLOAD_URL_MS = 8_000;

export function openAttachment(row: Attachment): void {
  const inline = opensInline(row.mime);
  // The type decided on above is the one the window sees, whatever the stored blob claims.
  const content = new Blob([row.blob], { type: inline ? row.mime : "application/octet-stream" });
  const url = URL.createObjectURL(content);
  if (inline) {
    window.open(url, "_blank");
  } else {
    const link = document.createElement("a");
    link.href = url;
    link.download = row.name;
    link.click();
  }
  setTimeout(() => URL.revokeObjectURL(url), inline ? INLINE_URL_MS : DOWNLOAD_URL_MS);
}
