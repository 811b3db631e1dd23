import { act } from "react";
import { eventually } from "../../test/eventually";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DialogHost } from "./DialogHost";
import { DialogStore, openConfirm, openFields, openPrompt } from "./dialogStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;

beforeEach(() => {
  container = document.createElement("div");
  document.body.append(container);
  root = createRoot(container);
  act(() => root.render(<DialogHost />));
});
afterEach(() => {
  act(() => DialogStore.getState().clear());
  act(() => root.unmount());
  container.remove();
});

/** Makes a request and lets the host render it; the answer is wrapped so it is not awaited here. */
async function open<T>(request: () => Promise<T>): Promise<{ answer: Promise<T> }> {
  let answer!: Promise<T>;
  await act(async () => {
    answer = request();
  });
  return { answer };
}

const q = <E extends Element = HTMLElement>(selector: string) =>
  container.querySelector<E & HTMLElement>(selector);
const buttons = () => [...container.querySelectorAll("button")];
const button = (text: string) => buttons().find((b) => b.textContent === text)!;

async function press(target: Element, key: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    target.dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init }),
    );
  });
}
async function click(target: Element) {
  await act(async () => (target as HTMLElement).click());
}
async function mouseDown(target: Element) {
  await act(async () => {
    target.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
  });
}
async function type(input: HTMLInputElement, text: string) {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setValue.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("DialogHost", () => {
  it("renders nothing without a request", () => {
    expect(container.innerHTML).toBe("");
  });

  it.each([
    { case: "defaults", options: {}, labels: ["取消", "确定"], style: "btn primary" },
    {
      case: "own texts, danger",
      options: { confirmText: "删除", cancelText: "保留", danger: true },
      labels: ["保留", "删除"],
      style: "btn danger",
    },
  ])("confirmation with $case", async ({ options, labels, style }) => {
    const { answer } = await open(() =>
      openConfirm({ title: "删除档期", message: "第一行\n第二行", ...options }),
    );
    expect(q(".dlg-title")!.textContent).toBe("删除档期");
    expect(q(".dlg-message")!.textContent).toBe("第一行\n第二行");
    expect(buttons().map((b) => b.textContent)).toEqual(labels);
    expect(buttons()[1].className).toBe(style);
    expect(document.activeElement).toBe(buttons()[1]);
    await click(buttons()[1]);
    expect(await answer).toBe(true);
    expect(container.innerHTML).toBe("");
  });

  it("a confirmation ignores Escape and a press inside the card; the backdrop cancels", async () => {
    const { answer } = await open(() => openConfirm({ title: "t", message: "m" }));
    await press(buttons()[1], "Escape");
    await mouseDown(q(".dlg-message")!);
    expect(q(".dlg-card")).not.toBeNull();
    await mouseDown(q(".dlg-backdrop")!);
    expect(await answer).toBe(false);
  });

  it("a prompt selects its initial text after opening and answers what is typed", async () => {
    const { answer } = await open(() =>
      openPrompt({ title: "重命名", label: "名称", initial: "旧名", placeholder: "输入" }),
    );
    const input = q<HTMLInputElement>("input")!;
    expect(input.value).toBe("旧名");
    expect(input.placeholder).toBe("输入");
    expect(q(".dlg-label")!.textContent).toBe("名称");
    await eventually(() => expect(document.activeElement).toBe(input));
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 2]);
    await type(input, "   ");
    await press(input, "Enter");
    expect(await answer).toBe("   ");
  });

  it.each([
    { case: "Escape", act: (input: HTMLInputElement) => press(input, "Escape"), answer: null },
    { case: "cancel button", act: () => click(button("取消")), answer: null },
    { case: "confirm button", act: () => click(button("确定")), answer: "新名" },
  ])("a prompt answered by $case", async ({ act: answerWith, answer }) => {
    const { answer: result } = await open(() => openPrompt({ title: "t" }));
    const input = q<HTMLInputElement>("input")!;
    await type(input, "新名");
    await answerWith(input);
    expect(await result).toBe(answer);
  });

  it("a form starts from its initial texts and answers texts only", async () => {
    const { answer } = await open(() =>
      openFields({
        title: "批量信息",
        fields: [
          { key: "artist", label: "歌手", initial: "佚名" },
          { key: "fade", label: "淡入", type: "number", placeholder: "ms" },
        ],
      }),
    );
    const inputs = [...container.querySelectorAll("input")];
    expect(inputs.map((i) => [i.type, i.value, i.placeholder])).toEqual([
      ["text", "佚名", ""],
      ["number", "", "ms"],
    ]);
    expect(document.activeElement).toBe(inputs[0]);
    await click(button("确定"));
    expect(await answer).toEqual({ artist: "佚名", fade: "" });
  });

  it("Enter that ends a composition keeps the form open; the next Enter answers", async () => {
    const { answer } = await open(() =>
      openFields({ title: "t", fields: [{ key: "name", label: "名称" }] }),
    );
    const input = q<HTMLInputElement>("input")!;
    await type(input, "张三");
    await press(input, "Enter", { isComposing: true });
    expect(q(".dlg-card")).not.toBeNull();
    await press(input, "Enter");
    expect(await answer).toEqual({ name: "张三" });
  });

  it("a new form request resets the values; Escape cancels it", async () => {
    const { answer: first } = await open(() =>
      openFields({ title: "t", fields: [{ key: "a", label: "A", initial: "1" }] }),
    );
    await type(q<HTMLInputElement>("input")!, "changed");
    const { answer: second } = await open(() =>
      openFields({ title: "t", fields: [{ key: "a", label: "A", initial: "2" }] }),
    );
    expect(await first).toBeNull();
    expect(q<HTMLInputElement>("input")!.value).toBe("2");
    await press(q("input")!, "Escape");
    expect(await second).toBeNull();
  });

  it("shows a confirmation before a prompt requested with it, then the prompt", async () => {
    const { answer: prompt } = await open(() => openPrompt({ title: "提示" }));
    const { answer: confirm } = await open(() => openConfirm({ title: "确认", message: "" }));
    expect(q(".dlg-title")!.textContent).toBe("确认");
    await click(button("确定"));
    expect(await confirm).toBe(true);
    expect(q(".dlg-title")!.textContent).toBe("提示");
    await click(button("取消"));
    expect(await prompt).toBeNull();
  });
});
