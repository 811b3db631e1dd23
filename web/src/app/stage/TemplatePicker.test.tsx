import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";

vi.mock("../store/appStore", () => import("../store/testSupport/fakeStore"));

import { typeInto } from "../../test/typeInto";
import { DialogStore } from "../dialogs/dialogStore";
import { resetFakeStore, useAppStore } from "../store/testSupport/fakeStore";
const CUSTOM_TEMPLATES_KEY = "ov-custom-templates";
import { TemplatePicker } from "./TemplatePicker";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const onApply = vi.fn();
let root: Root;
let host: HTMLElement;

const cards = () =>
  [...host.querySelectorAll(".stage-tpl-card")].map((c) => c.querySelector("b")!.textContent);
const card = (name: string) =>
  [...host.querySelectorAll<HTMLElement>(".stage-tpl-card")].find(
    (c) => c.querySelector("b")!.textContent === name,
  )!;
const button = (text: string, within: ParentNode = host) =>
  [...within.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text)!;
const click = (el: HTMLElement) => act(async () => el.click());
const stored = () => JSON.parse(localStorage.getItem(CUSTOM_TEMPLATES_KEY)!);

beforeEach(async () => {
  localStorage.clear();
  localStorage.setItem(
    CUSTOM_TEMPLATES_KEY,
    JSON.stringify([
      { id: "ct1", name: "教堂简约版", desc: "d", items: [{ title: "入场", duration_min: 4 }] },
      { id: "ct2", name: 7, items: [] },
    ]),
  );
  resetFakeStore({ notify: vi.fn() });
  onApply.mockReset();
  ({ host, root } = attachRoot());
  await act(async () => root.render(<TemplatePicker open onClose={() => {}} onApply={onApply} />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

it("lists the good custom templates first, then the six built-ins, and applies one", async () => {
  expect(cards()).toEqual([
    "教堂简约版",
    "中式婚礼流程",
    "西式婚礼流程",
    "户外草坪婚礼",
    "农村坝坝宴婚礼",
    "汉服明制婚礼",
    "答谢宴流程",
  ]);
  expect(button("编辑", card("中式婚礼流程"))).toBeUndefined();
  await click(button("套用此模板", card("答谢宴流程")));
  expect(onApply.mock.calls[0][0].name).toBe("答谢宴流程");
});

it("a copy of a built-in saves as a new custom template without notes", async () => {
  await click(button("复制", card("答谢宴流程")));
  const name = host.querySelector<HTMLInputElement>('input[placeholder^="模板名称"]')!;
  expect(name.value).toBe("答谢宴流程（副本）");
  await click(button("保存模板"));
  const saved = stored();
  expect(saved.map((t: { id: string }) => t.id)).toEqual(["ct1", expect.stringMatching(/^ct\d+$/)]);
  expect(saved[1].items[4]).toEqual({ title: "婚礼影像回顾放映", duration_min: 8 });
  expect(useAppStore.getState().notify).toHaveBeenCalledWith("模板已保存，可直接套用", "ok");
});

it("an empty item text warns and keeps the editor open with the form", async () => {
  await click(button("编辑", card("教堂简约版")));
  const raw = host.querySelector<HTMLTextAreaElement>(".stage-tpl-raw")!;
  expect(raw.value).toBe("入场｜4｜");
  await typeInto(raw, "  \n");
  await click(button("保存模板"));
  expect(useAppStore.getState().notify).toHaveBeenCalledWith("至少写一行环节", "warn");
  expect(host.querySelector(".stage-tpl-raw")).not.toBeNull();
});

it("deletes a custom template after confirmation", async () => {
  await click(button("删除", card("教堂简约版")));
  expect(DialogStore.getState().confirmDlg!.message).toBe(
    "删除自定义模板「教堂简约版」？删除后将无法恢复。",
  );
  await act(async () => DialogStore.getState().closeConfirm(true));
  expect(stored()).toEqual([]);
  expect(cards()).toHaveLength(6);
});
