import { describe, expect, it } from "vitest";
import { effectiveDurationMs, songFormatHint } from "./engineSong";
import { gainEnvelope, playWindow, voicePositionMs } from "./playWindow";

describe("playWindow", () => {
  it.each([
    { name: "whole song", seg: {}, offset: undefined, D: 10, L: 0, E: 10, S: 0, P: 10, loop: 10 },
    {
      name: "segment",
      seg: { segment_start_ms: 2000, segment_end_ms: 5000 },
      offset: undefined,
      D: 10,
      L: 2,
      E: 5,
      S: 2,
      P: 3,
      loop: 3,
    },
    {
      name: "segment end past the buffer",
      seg: { segment_start_ms: 2000, segment_end_ms: 50000 },
      offset: undefined,
      D: 10,
      L: 2,
      E: 10,
      S: 2,
      P: 8,
      loop: 8,
    },
    {
      name: "start beyond the end plays the last 50 ms",
      seg: { segment_start_ms: 60000 },
      offset: undefined,
      D: 10,
      L: 9.95,
      E: 10,
      S: 9.95,
      P: 0.05,
      loop: 0.05,
    },
    {
      name: "end before start plays to the buffer's end",
      seg: { segment_start_ms: 4000, segment_end_ms: 3000 },
      offset: undefined,
      D: 10,
      L: 4,
      E: 10,
      S: 4,
      P: 6,
      loop: 6,
    },
    {
      name: "end of 0 counts as unset",
      seg: { segment_start_ms: 0, segment_end_ms: 0 },
      offset: undefined,
      D: 10,
      L: 0,
      E: 10,
      S: 0,
      P: 10,
      loop: 10,
    },
    {
      name: "offset inside the segment",
      seg: { segment_start_ms: 2000, segment_end_ms: 5000 },
      offset: 3500,
      D: 10,
      L: 2,
      E: 5,
      S: 3.5,
      P: 1.5,
      loop: 3,
    },
    {
      name: "offset past the end: 50 ms before it",
      seg: { segment_start_ms: 2000, segment_end_ms: 5000 },
      offset: 9000,
      D: 10,
      L: 2,
      E: 5,
      S: 4.95,
      P: 0.05,
      loop: 3,
    },
    {
      name: "negative offset starts at 0",
      seg: { segment_start_ms: 2000 },
      offset: -500,
      D: 10,
      L: 2,
      E: 10,
      S: 0,
      P: 10,
      loop: 8,
    },
    {
      name: "buffer shorter than the guard",
      seg: {},
      offset: undefined,
      D: 0.02,
      L: 0,
      E: 0.02,
      S: 0,
      P: 0.05,
      loop: 0.05,
    },
  ])("$name", ({ seg, offset, D, L, E, S, P, loop }) => {
    const span = playWindow(D, seg, offset);
    expect(span.loopStartSec).toBeCloseTo(L, 9);
    expect(span.endSec).toBeCloseTo(E, 9);
    expect(span.startSec).toBeCloseTo(S, 9);
    expect(span.playSec).toBeCloseTo(P, 9);
    expect(span.loopSegSec).toBeCloseTo(loop, 9);
  });
});

describe("gainEnvelope", () => {
  it.each([
    { name: "fades as asked", fadeInMs: 1000, fadeOutMs: 2000, P: 10, inEnd: 1, outStart: 8 },
    {
      name: "fades longer than half are halved and meet",
      fadeInMs: 9000,
      fadeOutMs: 9000,
      P: 4,
      inEnd: 2,
      outStart: 2,
    },
    {
      name: "fade-in of 0 still ramps 1 ms",
      fadeInMs: 0,
      fadeOutMs: 0,
      P: 4,
      inEnd: 0.001,
      outStart: 4,
    },
    {
      name: "negative and NaN fades count as 0",
      fadeInMs: -50,
      fadeOutMs: Number.NaN,
      P: 4,
      inEnd: 0.001,
      outStart: 4,
    },
  ])("$name", ({ fadeInMs, fadeOutMs, P, inEnd, outStart }) => {
    const envelope = gainEnvelope(100, P, false, { fadeInMs, fadeOutMs });
    expect(envelope.fadeInEnd - 100).toBeCloseTo(inEnd, 9);
    expect(envelope.fadeOut!.start - 100).toBeCloseTo(outStart, 9);
    expect(envelope.fadeOut!.end - 100).toBeCloseTo(P, 9);
  });

  it.each([
    [undefined, 1],
    [0, 1],
    [6, 1.9953],
    [-12, 0.2512],
    [-200, 0.0001],
    [Number.NaN, 1],
  ])("gainDb %d gives a target of %d", (gainDb, target) => {
    expect(gainEnvelope(0, 10, false, { gainDb }).targetGain).toBeCloseTo(target, 4);
  });

  it("has no fade-out when looping", () => {
    const envelope = gainEnvelope(1, 10, true, { fadeInMs: 500, fadeOutMs: 500 });
    expect(envelope).toEqual({ targetGain: 1, fadeInEnd: 1.5, fadeOut: null });
  });
});

describe("voicePositionMs", () => {
  const plain = {
    startedAt: 10,
    startSec: 2,
    durationSec: 3,
    looping: false,
    loopStartSec: 2,
    loopSegSec: 3,
  };
  const looping = { ...plain, looping: true, startSec: 3.5 };

  it.each([
    { name: "during the 30 ms lead", voice: plain, now: 9.97, ms: 1970 },
    { name: "playing", voice: plain, now: 11.5, ms: 3500 },
    { name: "held at the end", voice: plain, now: 20, ms: 5000 },
    { name: "looping from inside the segment", voice: looping, now: 11, ms: 4500 },
    { name: "looping past the segment end wraps to its start", voice: looping, now: 12, ms: 2500 },
    { name: "looping a second time", voice: looping, now: 15, ms: 2500 },
  ])("$name", ({ voice, now, ms }) => {
    expect(voicePositionMs(voice, now)).toBeCloseTo(ms, 6);
  });
});

describe("song fields", () => {
  it.each([
    [{ duration_ms: 240000 }, 240000],
    [{ duration_ms: 240000, segment_start_ms: 60000, segment_end_ms: 90000 }, 30000],
    [{ duration_ms: 240000, segment_start_ms: 60000, segment_end_ms: 0 }, 180000],
    [{ duration_ms: 240000, segment_start_ms: 60000, segment_end_ms: 30000 }, 180000],
    [{ segment_start_ms: 60000 }, 0],
    [{}, 0],
  ])("effectiveDurationMs(%j) = %d", (fields, ms) => {
    expect(effectiveDurationMs({ id: "s", ...fields })).toBe(ms);
  });

  it.each([
    [{ format: "flac", local_path: "a.mp3", cloud_key: "k" }, "flac"],
    [{ format: "", local_path: "C:\\a.ogg", cloud_key: "k" }, "C:\\a.ogg"],
    [{ local_path: null, cloud_key: "k1" }, "k1"],
    [{}, ""],
  ])("songFormatHint(%j) = %j", (fields, hint) => {
    expect(songFormatHint({ id: "s", ...fields })).toBe(hint);
  });
});
