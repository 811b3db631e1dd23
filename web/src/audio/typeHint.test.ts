import { describe, expect, it } from "vitest";
import { isBrowserFriendlyType, normalizeTypeHint } from "./typeHint";

describe("isBrowserFriendlyType", () => {
  it.each([
    // MIME types: the word must end there.
    ["audio/flac", false],
    ["AUDIO/X-FLAC", false],
    ["audio/ogg; codecs=opus", false],
    ["application/ogg", false],
    ["audio/x-ms-wma", false],
    ["audio/wavpack", false],
    ["audio/flacx", true],
    ["audio/ogg_v", true],
    ["audio/mpeg", true],
    ["audio/wav", true],
    ["audio/mp4", true],
    ["video/ogg", true],
    // Extensions at the end, before a query or a fragment.
    ["Song.FLAC", false],
    ["C:\\Music\\wedding march.ogg", false],
    ["https://cdn.example/a/b.opus?sig=1", false],
    ["/x/y.wv#t=3", false],
    ["clip.tta", false],
    ["clip.flac.mp3", true],
    ["clip.flacs", true],
    ["clip.mp3", true],
    ["flac-notes.txt", true],
    // Bare format names, whole hint only.
    ["dts", false],
    ["Oga", false],
    ["flac2", true],
    ["mp3", true],
    // A cloud file id without an extension, and no hint at all.
    ["f3a9c2e1-77b0-4c1e-9c1d-0a1b2c3d4e5f", true],
    ["", true],
    ["   ", true],
    ["  flac  ", false],
  ])("%j -> %s", (hint, friendly) => {
    expect(isBrowserFriendlyType(hint)).toBe(friendly);
  });
});

describe("normalizeTypeHint", () => {
  it.each([
    [undefined, ""],
    [null, ""],
    ["  audio/flac ", "audio/flac"],
    ["application/octet-stream", ""],
    [" Application/Octet-Stream ", ""],
    ["song.mp3", "song.mp3"],
  ])("%j -> %j", (hint, normalized) => {
    expect(normalizeTypeHint(hint)).toBe(normalized);
  });
});
