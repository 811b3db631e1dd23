import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { concatAudioBuffers } from "../../audio/bufferOps";
import { FakeAudioBuffer, bufferOf, channelsOf } from "../../audio/testSupport/fakeAudioBuffer";
import { runClipEdit } from "./clipEdits";
import { crossfadeSeconds, orderedSelection } from "./editorMath";

beforeAll(() => vi.stubGlobal("AudioBuffer", FakeAudioBuffer));
afterAll(() => vi.unstubAllGlobals());

/** Ten frames at 10 Hz holding 0 … 9, so frame numbers read as tenths of a second. */
const ramp = () =>
  bufferOf(10, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], [0, -1, -2, -3, -4, -5, -6, -7, -8, -9]);

describe("clip edits", () => {
  it.each([
    { name: "keep a range", kind: "keep", a: 0.7, b: 0.2, left: [2, 3, 4, 5, 6] },
    { name: "delete a range", kind: "delete", a: 0.2, b: 0.7, left: [0, 1, 7, 8, 9] },
    { name: "keep a click", kind: "keep", a: 0.4, b: 0.4, left: [0] },
    {
      name: "delete a click",
      kind: "delete",
      a: 0.4,
      b: 0.4,
      left: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9],
    },
    { name: "delete everything", kind: "delete", a: 0, b: 1, left: [0] },
    { name: "keep past the end", kind: "keep", a: 0.8, b: 5, left: [8, 9] },
  ] as const)("$name", ({ kind, a, b, left }) => {
    const clip = ramp();
    const result = runClipEdit(clip, { kind, range: orderedSelection({ a, b }) });
    expect(channelsOf(result)[0]).toEqual(left);
    expect(channelsOf(result)[1]).toEqual(left.map((v) => (v === 0 ? 0 : -v)));
    expect(channelsOf(clip)[0]).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });

  it.each([
    {
      fadeIn: true,
      fadeOut: false,
      curve: "linear",
      gains: [0, 0.25, 0.5, 0.75, 1, 1, 1, 1, 1, 1],
    },
    {
      fadeIn: false,
      fadeOut: true,
      curve: "linear",
      gains: [1, 1, 1, 1, 1, 1, 0.75, 0.5, 0.25, 0],
    },
    {
      fadeIn: true,
      fadeOut: true,
      curve: "exp",
      gains: [
        0,
        0.25 ** 2.2,
        0.5 ** 2.2,
        0.75 ** 2.2,
        1,
        1,
        0.75 ** 2.2,
        0.5 ** 2.2,
        0.25 ** 2.2,
        0,
      ],
    },
    {
      fadeIn: true,
      fadeOut: false,
      curve: "log",
      gains: [0, 0.25 ** 0.45, 0.5 ** 0.45, 0.75 ** 0.45, 1, 1, 1, 1, 1, 1],
    },
  ] as const)(
    "fades the clip's ends (in $fadeIn, out $fadeOut, $curve)",
    ({ fadeIn, fadeOut, curve, gains }) => {
      const clip = bufferOf(10, new Array(10).fill(1));
      const result = runClipEdit(clip, {
        kind: "fade",
        fade: { fadeIn, fadeOut, seconds: 0.4, curve },
      });
      channelsOf(result)[0].forEach((value, i) => expect(value).toBeCloseTo(gains[i], 6));
    },
  );

  it("never lets the fade-out reach into the fade-in", () => {
    const clip = bufferOf(10, new Array(10).fill(1));
    const result = runClipEdit(clip, {
      kind: "fade",
      fade: { fadeIn: true, fadeOut: true, seconds: 0.8, curve: "linear" },
    });
    // Eight frames fade in; the two left fade out.
    expect(channelsOf(result)[0].slice(7)).toEqual([0.875, 0.5, 0]);
  });

  it("joins clips with the typed crossfade, an empty field meaning none", async () => {
    const one = bufferOf(10, [1, 1, 1, 1, 1, 1]);
    const two = bufferOf(10, [3, 3, 3, 3]);
    const crossed = await concatAudioBuffers([one, two], crossfadeSeconds("0.2"));
    expect(channelsOf(crossed)[0]).toEqual([1, 1, 1, 1, 1, 2, 3, 3]);
    const butted = await concatAudioBuffers([one, two], crossfadeSeconds(""));
    expect(channelsOf(butted)[0]).toEqual([1, 1, 1, 1, 1, 1, 3, 3, 3, 3]);
  });
});
