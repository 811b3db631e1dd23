import { describe, expect, it } from "vitest";
import { attachmentKind, opensInline, sizeText } from "./attachmentRules";

describe("attachment rules", () => {
  it.each([
    [10, "1 KB"],
    [0, "1 KB"],
    [1536, "2 KB"],
    [1_048_576, "1024 KB"],
    [1_048_577, "1.0 MB"],
    [2.5 * 1_048_576, "2.5 MB"],
  ])("%d bytes show as %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    ["image/png", true, "image"],
    ["image/jpeg", true, "image"],
    ["application/pdf", true, "document"],
    ["image/svg+xml", false, "image"],
    ["text/html", false, "other"],
    ["application/xhtml+xml", false, "other"],
    ["application/octet-stream", false, "other"],
    ["application/x-pdf-ish", false, "document"],
  ])("%s opens inline: %s, icon %s", (mime, inline, kind) => {
    expect(opensInline(mime)).toBe(inline);
    expect(attachmentKind(mime)).toBe(kind);
  });
});
