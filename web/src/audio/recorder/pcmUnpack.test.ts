import { describe, expect, it } from "vitest";
import { packPcm16, packPcm24 } from "./pcmPack";
import { unpackPcm } from "./pcmUnpack";

describe("unpackPcm", () => {
  it.each([
    [16, [0x00, 0x80, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x40], [-1, 32767 / 32768, 0, 0.5]],
    [24, [0x00, 0x00, 0x80, 0xff, 0xff, 0x7f, 0x00, 0x00, 0xc0], [-1, 8388607 / 8388608, -0.5]],
  ] as const)("reads %d-bit mono samples with their sign", (bits, bytes, values) => {
    const [mono] = unpackPcm(new Uint8Array(bytes), 1, bits);
    expect([...mono]).toEqual(values);
  });

  it("splits stereo frames and ignores a trailing partial frame", () => {
    const left = new Float32Array([0.25, -0.75]);
    const right = new Float32Array([-0.125, 0.5]);
    const bytes = packPcm24(left, right);
    const [l, r] = unpackPcm(new Uint8Array([...bytes, 1, 2]), 2, 24);
    expect([...l].map((v) => +v.toFixed(5))).toEqual([0.25, -0.75]);
    expect([...r].map((v) => +v.toFixed(5))).toEqual([-0.125, 0.5]);
    expect(unpackPcm(packPcm16(left, left), 1, 16)[0].length).toBe(2);
  });
});
