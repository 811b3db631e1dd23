// Shows an attachment: raster images and PDF in a new window, everything else as a download.
import type { Attachment } from "../../data/records";
import { startBrowserDownload } from "../../lib/browserDownload";
import { opensInline } from "./attachmentRules";

// Long enough for the new window to have read the content.
const INLINE_URL_MS = 60_000;

export function openAttachment(row: Attachment): void {
  if (!opensInline(row.mime)) {
    startBrowserDownload(new Blob([row.blob], { type: "application/octet-stream" }), row.name);
    return;
  }
  // The window sees the type checked above, whatever the stored blob claims.
  const url = URL.createObjectURL(new Blob([row.blob], { type: row.mime }));
  window.open(url, "_blank");
  setTimeout(() => URL.revokeObjectURL(url), INLINE_URL_MS);
}
