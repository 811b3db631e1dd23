import { describe, expect, it } from "vitest";
import { toDbfs } from "./dbfs";
import { packPcm16, packPcm24 } from "./pcmPack";

const one = (v: number) => Float32Array.of(v);
const bytes = (a: Uint8Array) => [...a];

describe("packPcm16 and packPcm24", () => {
  it.each([
    [1, [0xff, 0x7f], [0xff, 0xff, 0x7f]],
    [-1, [0x00, 0x80], [0x00, 0x00, 0x80]],
    [1.5, [0xff, 0x7f], [0xff, 0xff, 0x7f]],
    [-7, [0x00, 0x80], [0x00, 0x00, 0x80]],
    [0.5, [0x00, 0x40], [0x00, 0x00, 0x40]],
    [-0.5 / 32768, [0x00, 0x00], [0x80, 0xff, 0xff]],
    [NaN, [0x00, 0x00], [0x00, 0x00, 0x00]],
    [0, [0x00, 0x00], [0x00, 0x00, 0x00]],
  ])("sample %d", (v, sixteen, twentyFour) => {
    const left = one(v);
    expect(bytes(packPcm16(left, left))).toEqual(sixteen);
    expect(bytes(packPcm24(left, left))).toEqual(twentyFour);
  });

  it("writes one channel for the same array and left before right for two", () => {
    const left = Float32Array.of(1, 0);
    const right = Float32Array.of(-1, 0.5);
    expect(bytes(packPcm16(left, left))).toEqual([0xff, 0x7f, 0, 0]);
    expect(bytes(packPcm16(left, right))).toEqual([0xff, 0x7f, 0x00, 0x80, 0, 0, 0x00, 0x40]);
    expect(packPcm24(left, right).length).toBe(12);
  });
});

describe("toDbfs", () => {
  it.each([
    [0, -60],
    [0.00001, -60],
    [0.0001, -60],
    [0.001, -60],
    [1, 0],
    [10, 20],
  ])("%d gives %d", (v, db) => {
    expect(toDbfs(v)).toBeCloseTo(db, 10);
  });

  it("0.5 gives about -6.02", () => {
    expect(toDbfs(0.5)).toBeCloseTo(-6.0206, 3);
  });
});
