import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SaveOutcome } from "../../lib/fileSave";

const saveBlobOutcome = vi.fn<() => Promise<SaveOutcome>>();
vi.mock("../../lib/fileSave", async (importActual) => ({
  ...(await importActual<typeof import("../../lib/fileSave")>()),
  saveBlobOutcome: (...args: unknown[]) => saveBlobOutcome(...(args as [])),
}));

const { exportTake } = await import("./takeExport");

const take = {
  name: "婚礼-主持",
  blob: new Blob(["RIFF"]),
  files: undefined,
  sample_rate: 48000,
  channels: 2,
  bit_depth: 16,
} as const;

beforeEach(() => saveBlobOutcome.mockReset());

describe("exportTake from the page's own recording", () => {
  it.each<[string, SaveOutcome, [string, string][]]>([
    ["a save where the host chose", { answer: "saved", failure: null }, [["录音已保存", "ok"]]],
    ["a cancelled dialog", { answer: "canceled", failure: null }, []],
    ["a plain browser download", { answer: "downloaded", failure: null }, []],
    [
      "a refused write that fell back to Downloads",
      { answer: "downloaded", failure: "保存路径是一个符号链接" },
      [
        [
          "未能保存到所选位置（保存路径是一个符号链接），已改为下载到「下载」文件夹：婚礼-主持.wav",
          "warn",
        ],
      ],
    ],
  ])("after %s says where the file went", async (_case, outcome, expected) => {
    saveBlobOutcome.mockResolvedValue(outcome);
    const notices: [string, string][] = [];
    await exportTake(take, (text, kind) => notices.push([text, kind]));
    expect(notices).toEqual(expected);
  });
});
