import { describe, expect, it } from "vitest";
import { addSummary, attachmentKind, opensInline, sizeText } from "./attachmentRules";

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

  it.each([
    [{ added: 3, overLimit: [], tooLarge: [], failed: [] }, "已添加 3 个附件", "ok"],
    [
      { added: 0, overLimit: ["c.png", "d.png"], tooLarge: [], failed: [] },
      "单档期附件最多 20 个，「c.png」、「d.png」未添加",
      "warn",
    ],
    [
      { added: 1, overLimit: ["c.png"], tooLarge: ["a.mov", "b.mov"], failed: [] },
      "已添加 1 个附件；单档期附件最多 20 个，「c.png」未添加；「a.mov」、「b.mov」超过 50MB 上限，已跳过",
      "err",
    ],
    [
      { added: 2, overLimit: [], tooLarge: [], failed: [{ name: "需求.txt", reason: "配额已满" }] },
      "已添加 2 个附件；「需求.txt」保存失败：配额已满",
      "err",
    ],
  ])("sums up a pick %j in one notice", (outcome, text, kind) => {
    expect(addSummary(outcome)).toEqual({ text, kind });
  });
});
