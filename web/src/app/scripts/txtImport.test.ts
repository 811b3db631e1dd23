import { describe, expect, it, vi } from "vitest";
import { ScriptTxtImport, scriptFromText } from "./txtImport";

describe("scriptFromText", () => {
  it.each([
    [
      "序.txt first line loses its suffix",
      "a.txt",
      "序.txt\n正文",
      { title: "序", content: "正文" },
    ],
    [
      "only .txt takes the file name",
      "婚礼开场.TXT",
      ".txt\n正文",
      { title: "婚礼开场", content: "正文" },
    ],
    ["blank lines do not survive", "f.txt", "A\r\n\r\nB", { title: "A", content: "B" }],
    ["later lines join by line feeds", "f.txt", "A\nB\n \nC\n", { title: "A", content: "B\nC" }],
    ["kept lines are not trimmed", "f.txt", "  A\n  B ", { title: "  A", content: "  B " }],
    [
      "a long first line is cut to 60",
      "f.txt",
      "长".repeat(80),
      { title: "长".repeat(60), content: "" },
    ],
    [
      "a cut never splits a pair",
      "f.txt",
      "a".repeat(59) + "😀b",
      { title: "a".repeat(59), content: "" },
    ],
  ])("%s", (_name, fileName, text, expected) => {
    expect(scriptFromText(fileName, text)).toEqual(expected);
  });

  it("a file of blank lines makes nothing", () => {
    expect(scriptFromText("f.txt", " \n\r\n\t")).toBeNull();
  });
});

describe("ScriptTxtImport", () => {
  function deps() {
    return { categoryId: "c1", createScript: vi.fn(async () => "id"), notify: vi.fn() };
  }

  it("makes one script per file with content and reports the count", async () => {
    const d = deps();
    await ScriptTxtImport(
      [new File(["甲\n一"], "a.txt"), new File(["\n\n"], "b.txt"), new File(["乙"], "c.txt")],
      d,
    );
    expect(d.createScript.mock.calls).toEqual([
      [{ title: "甲", content: "一", category_id: "c1" }],
      [{ title: "乙", content: "", category_id: "c1" }],
    ]);
    expect(d.notify).toHaveBeenCalledExactlyOnceWith("已导入 2 篇台词", "ok");
  });

  function sized(text: string, name: string, bytes: number): File {
    const file = new File([text], name);
    Object.defineProperty(file, "size", { value: bytes });
    return file;
  }

  it("keeps a script too large for the cloud on this device and names it", async () => {
    const d = deps();
    const long = sized("婚礼长稿\n正文", "long.txt", 1.2 * 1024 * 1024);
    await ScriptTxtImport([new File(["甲"], "a.txt"), long], d);
    expect(d.createScript).toHaveBeenCalledTimes(2);
    expect(d.notify.mock.calls).toEqual([
      ["已导入 2 篇台词；「婚礼长稿」（1.2 MB）过大，云端无法保存，只留在本机", "warn"],
    ]);
  });

  it("refuses a file over 8 MB before reading it, saying why, and imports the rest", async () => {
    const d = deps();
    const huge = sized("婚礼长稿\n正文", "huge.txt", 64 * 1024 * 1024);
    huge.text = () => Promise.reject(new Error("must not be read"));
    await ScriptTxtImport([huge, new File(["甲"], "a.txt")], d);
    expect(d.createScript.mock.calls).toEqual([[{ title: "甲", content: "", category_id: "c1" }]]);
    const refused = "「huge.txt」（64.0 MB）过大，无法导入：台词文件最大 8 MB";
    expect(d.notify.mock.calls).toEqual([
      [refused, "warn"],
      ["已导入 1 篇台词；" + refused, "warn"],
    ]);
  });

  it("warns when no file made a script", async () => {
    const d = deps();
    await ScriptTxtImport([new File([" \n"], "a.txt")], d);
    expect(d.createScript).not.toHaveBeenCalled();
    expect(d.notify).toHaveBeenCalledExactlyOnceWith("没有可导入的内容", "warn");
  });

  it("an unreadable file ends the import, keeping what was made before it", async () => {
    const d = deps();
    const broken = new File(["x"], "bad.txt");
    broken.text = () => Promise.reject(new Error("unreadable"));
    await ScriptTxtImport([new File(["甲"], "a.txt"), broken, new File(["乙"], "c.txt")], d);
    expect(d.createScript).toHaveBeenCalledOnce();
    expect(d.notify).not.toHaveBeenCalled();
  });
});
