import { afterEach, describe, expect, it, vi } from "vitest";
import { engineErrorText } from "./engineErrorText";

describe("engineErrorText", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    [new DOMException("Unable to decode audio data", "EncodingError"), "不支持的音频格式"],
    ["Permission denied", "没有访问权限"],
    [new DOMException("Write permission denied.", "NotAllowedError"), "没有访问权限"],
    [new Error("Can't create a session. ERROR_CODE: 7"), "模型加载失败"],
    [
      "无法识别音频格式: unsupported feature: core (probe): no suitable format reader found",
      "无法识别音频格式",
    ],
    [
      "保存目录不存在或不可访问: No such file or directory (os error 2)",
      "保存目录不存在或不可访问",
    ],
    ["Invalid argument (os error 22)", "文件读写失败"],
    ["No space left on device (os error 28)", "磁盘空间不足"],
    [new Error("磁盘已满"), "磁盘已满"],
    ["未找到分离模型 models/htdemucs.onnx", "未找到分离模型 models/htdemucs.onnx"],
    ["歌单「婚礼: 下午」已锁定", "歌单「婚礼: 下午」已锁定"],
    [42, "42"],
  ])("%s reads %s", (error, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(engineErrorText(error)).toBe(text);
  });

  it("keeps the full text for the diagnostics log, and gives the caller's sentence for the unknown", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(engineErrorText(new TypeError("Load failed"), "网络连接失败")).toBe("网络连接失败");
    expect(warn).toHaveBeenCalledWith("[诊断]", "Load failed");
    warn.mockClear();
    expect(engineErrorText("磁盘已满", "网络连接失败")).toBe("磁盘已满");
    expect(warn).not.toHaveBeenCalled();
  });
});
