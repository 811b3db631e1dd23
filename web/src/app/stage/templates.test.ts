import { beforeEach, describe, expect, it } from "vitest";
import { BUILTIN_TEMPLATES } from "./builtinTemplates";
import {
  loadCustomTemplates,
  parseTemplateText,
  saveTemplateForm,
  templateItemsToText,
} from "./templates";

const CUSTOM_TEMPLATES_KEY = "ov-custom-templates";

describe("parseTemplateText", () => {
  it.each([
    ["｜5｜司仪", { title: "未命名环节", duration_min: 5, owner: "司仪" }],
    ["开场|3", { title: "开场", duration_min: 3 }],
    ["开场｜三｜司仪", { title: "开场", owner: "司仪" }],
    ["开场 ｜ 05 ｜   ", { title: "开场", duration_min: 5 }],
    ["开场｜-3｜", { title: "开场" }],
    ["开场｜2.5｜", { title: "开场" }],
    ["开场｜５｜", { title: "开场" }],
    ["开场｜3｜司仪｜多余", { title: "开场", duration_min: 3, owner: "司仪" }],
    ["  新娘入场\r", { title: "新娘入场" }],
  ])("%j", (line, item) => {
    expect(parseTemplateText(line)).toEqual([item]);
  });

  it("drops blank lines and keeps the order", () => {
    expect(parseTemplateText("\nA｜1\n  \r\nB\n").map((i) => i.title)).toEqual(["A", "B"]);
  });
});

describe("templateItemsToText", () => {
  it("ends an item without owner with the bar and reads back to the same item", () => {
    const send = { title: "送宾", duration_min: 10 };
    expect(templateItemsToText({ items: [send] })).toBe("送宾｜10｜");
    expect(parseTemplateText("送宾｜10｜")).toEqual([send]);
  });

  it("drops notes and a zero duration", () => {
    const text = templateItemsToText({
      items: [
        { title: "A", duration_min: 0, owner: "司仪", notes: "n" },
        { title: "B", duration_min: 4 },
      ],
    });
    expect(text).toBe("A｜｜司仪\nB｜4｜");
  });
});

describe("BUILTIN_TEMPLATES", () => {
  it("holds the six templates with their item counts", () => {
    expect(BUILTIN_TEMPLATES.map((t) => [t.name, t.items.length])).toEqual([
      ["中式婚礼流程", 15],
      ["西式婚礼流程", 15],
      ["户外草坪婚礼", 13],
      ["农村坝坝宴婚礼", 11],
      ["汉服明制婚礼", 12],
      ["答谢宴流程", 8],
    ]);
    expect(BUILTIN_TEMPLATES[0].items[11]).toEqual({
      title: "开席·新人换装",
      duration_min: 15,
      notes: "席间背景乐",
    });
  });
});

describe("loadCustomTemplates", () => {
  beforeEach(() => localStorage.clear());
  const good = { id: "ct1", name: "简约版", desc: "d", items: [{ title: "A", duration_min: 3 }] };

  it.each([
    ["missing key", null, []],
    ["not JSON", "{oops", []],
    ["not an array", '{"id":"ct1"}', []],
    ["a good entry", JSON.stringify([good]), [{ ...good, custom: true }]],
  ])("%s", (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(CUSTOM_TEMPLATES_KEY, stored);
    expect(loadCustomTemplates()).toEqual(expected);
  });

  it("drops malformed entries one by one and keeps the good ones", () => {
    const bad = [
      null,
      "text",
      { ...good, id: 5 },
      { ...good, name: null },
      { ...good, items: "A｜3" },
      { ...good, items: [{ title: 7 }] },
      { ...good, items: [{ title: "A", duration_min: "3" }] },
      { ...good, items: [{ title: "A", owner: {} }] },
    ];
    localStorage.setItem(
      CUSTOM_TEMPLATES_KEY,
      JSON.stringify([...bad, good, { ...good, id: "ct2", desc: 1 }]),
    );
    expect(loadCustomTemplates().map((t) => [t.id, t.desc])).toEqual([
      ["ct1", "d"],
      ["ct2", ""],
    ]);
  });
});

describe("saveTemplateForm", () => {
  const list = [
    { id: "ct1", name: "A", desc: "a", items: [{ title: "x" }], custom: true },
    { id: "ct2", name: "B", desc: "b", items: [{ title: "y" }], custom: true },
  ];

  it.each([
    [{ name: "  ", desc: "", raw: "A" }, "请填写模板名称"],
    [{ name: "N", desc: "", raw: " \n\n" }, "至少写一行环节"],
  ])("warns and keeps the form: %j", (form, warning) => {
    expect(saveTemplateForm(list, form)).toEqual({ ok: false, warning });
  });

  it("appends a new template with an id from the clock and the default description", () => {
    const result = saveTemplateForm(
      list,
      { name: " 教堂简约版 ", desc: " ", raw: "入场｜4" },
      1700,
    );
    expect(result).toEqual({
      ok: true,
      notice: "模板已保存，可直接套用",
      list: [
        ...list,
        {
          id: "ct1700",
          name: "教堂简约版",
          desc: "自定义模板",
          items: [{ title: "入场", duration_min: 4 }],
          custom: true,
        },
      ],
    });
  });

  it("an edit keeps the id and the place in the list", () => {
    const result = saveTemplateForm(list, { id: "ct1", name: "A2", desc: "new", raw: "z" });
    expect(result.ok && result.list.map((t) => [t.id, t.name, t.desc])).toEqual([
      ["ct1", "A2", "new"],
      ["ct2", "B", "b"],
    ]);
    expect(result.ok && result.notice).toBe("模板已更新");
  });
});
