import { describe, expect, it } from "vitest";
import { engineErrorText } from "./engineErrorText";

describe("engineErrorText", () => {
  it.each([
    [
      new DOMException("Unable to decode audio data", "EncodingError"),
      "不支持的音频格式（Unable to decode audio data）",
    ],
    ["Permission denied", "没有访问权限（Permission denied）"],
    [
      new Error("Can't create a session. ERROR_CODE: 7"),
      "模型加载失败（Can't create a session. ERROR_CODE: 7）",
    ],
    [new Error("磁盘已满"), "磁盘已满"],
    [42, "42"],
  ])("%s reads %s", (error, text) => {
    expect(engineErrorText(error)).toBe(text);
  });
});
