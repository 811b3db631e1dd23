import { afterEach, describe, expect, it, vi } from "vitest";
import { pickOutputFolder, saveOutput } from "./saveOutput";

// A stand-in for the desktop program's file commands over an in-memory folder.
function installDesktop(options: {
  existing?: string[];
  savePath?: string | null;
  failWrite?: string;
}) {
  const files = new Map<string, Uint8Array>(
    (options.existing ?? []).map((p) => [p, new Uint8Array()]),
  );
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    if (command === "pick_folder") return "/home/u/Out";
    if (command === "pick_save_path") return options.savePath ?? null;
    if (command === "write_file_at") {
      if (options.failWrite) throw options.failWrite;
      const path = args.path as string;
      if (args.createNew && files.has(path)) return false;
      files.set(path, args.data as Uint8Array);
      return args.createNew ? true : null;
    }
    throw `unexpected ${command}`;
  });
  window.__LUMARO__ = { core: { invoke } };
  return { invoke, files };
}

afterEach(() => {
  delete window.__LUMARO__;
});

const blob = () => new Blob([new Uint8Array([1, 2, 3])]);

describe("saving into the batch's folder", () => {
  it("never replaces an earlier result or a file already there", async () => {
    const { files } = installDesktop({ existing: ["/home/u/Out/song.mp3"] });
    const notify = vi.fn();
    const paths = [
      await saveOutput(blob(), "song.mp3", "/home/u/Out", notify),
      await saveOutput(blob(), "song.mp3", "/home/u/Out/", notify),
      await saveOutput(blob(), "other.mp3", "/home/u/Out", notify),
    ];
    expect(paths).toEqual([
      "/home/u/Out/song (2).mp3",
      "/home/u/Out/song (3).mp3",
      "/home/u/Out/other.mp3",
    ]);
    expect(files.get("/home/u/Out/song.mp3")).toEqual(new Uint8Array());
    expect(files.get("/home/u/Out/song (2).mp3")).toEqual(new Uint8Array([1, 2, 3]));
    expect(notify).not.toHaveBeenCalled();
  });

  it("reports a failed write and keeps the batch going with no path", async () => {
    installDesktop({ failWrite: "保存路径不在本次对话框选择的目录内，已拒绝写入" });
    const notify = vi.fn();
    expect(await saveOutput(blob(), "a.wav", "/home/u/Out", notify)).toBeNull();
    expect(notify).toHaveBeenCalledWith(
      "保存失败：保存路径不在本次对话框选择的目录内，已拒绝写入，可点「下载」重试",
      "err",
    );
  });
});

describe("saving without a folder", () => {
  it("asks for a path with the result's extension as the only filter", async () => {
    const { invoke, files } = installDesktop({ savePath: "/home/u/Downloads/a.flac" });
    expect(await saveOutput(blob(), "a.FLAC", null, vi.fn())).toBe("/home/u/Downloads/a.flac");
    expect(invoke).toHaveBeenCalledWith("pick_save_path", {
      defaultName: "a.FLAC",
      filterName: "文件类型",
      filterExts: ["flac"],
    });
    expect(files.has("/home/u/Downloads/a.flac")).toBe(true);
  });

  it("a name without extension gets no filter; a cancelled dialog writes nothing", async () => {
    const { invoke, files } = installDesktop({ savePath: null });
    const notify = vi.fn();
    expect(await saveOutput(blob(), "bare", null, notify)).toBeNull();
    expect(invoke).toHaveBeenCalledWith("pick_save_path", {
      defaultName: "bare",
      filterName: null,
      filterExts: null,
    });
    expect(files.size).toBe(0);
    expect(notify).not.toHaveBeenCalled();
  });

  it("writes nothing in a plain browser", async () => {
    expect(await saveOutput(blob(), "a.mp3", null, vi.fn())).toBeNull();
    expect(await pickOutputFolder()).toBeNull();
  });

  it("a failing folder dialog counts as no folder", async () => {
    window.__LUMARO__ = { core: { invoke: vi.fn(async () => Promise.reject("dialog broke")) } };
    expect(await pickOutputFolder()).toBeNull();
  });
});
