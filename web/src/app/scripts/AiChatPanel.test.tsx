import { act, useEffect } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  api: { aiGenerate: vi.fn(), aiConfigGet: vi.fn(), aiConfigSet: vi.fn(), aiTest: vi.fn() },
  notify: vi.fn(),
}));
vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../store/appStore", () => ({
  useAppStore: (pick: (s: object) => unknown) => pick({ notify: fake.notify }),
}));

import { typeInto } from "../../test/typeInto";
import { AiChatPanel } from "./AiChatPanel";
import { useAiConfigForm } from "./useAiConfigForm";
import { useAiConversation } from "./useAiConversation";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const onInsert = vi.fn();

function Host() {
  const chat = useAiConversation();
  const form = useAiConfigForm(chat.setConfig);
  const { setOpen } = chat;
  useEffect(() => setOpen(true), [setOpen]);
  return (
    <AiChatPanel
      chat={chat}
      hint="回答后可一键复制或填入台词框"
      insertLabel="存为新台词"
      onInsert={onInsert}
      configForm={form}
    />
  );
}

let root: Root;
let host: HTMLElement;

const input = () => host.querySelector<HTMLTextAreaElement>("textarea")!;
const button = (text: string) =>
  [...host.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === text);
const field = (placeholder: string) =>
  host.querySelector<HTMLInputElement>(`input[placeholder^="${placeholder}"]`)!;

async function pressEnter(init: KeyboardEventInit & { keyCode?: number } = {}) {
  const event = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, ...init });
  if (init.keyCode !== undefined) Object.defineProperty(event, "keyCode", { value: init.keyCode });
  await act(async () => input().dispatchEvent(event));
}

async function click(text: string) {
  await act(async () => button(text)!.click());
}

beforeEach(async () => {
  for (const f of Object.values(fake.api)) f.mockReset();
  fake.notify.mockReset();
  onInsert.mockReset();
  ({ host, root } = attachRoot());
  await act(async () => root.render(<Host />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("sending", () => {
  it("sends 2000 characters, refuses 2001 and keeps them in the input", async () => {
    fake.api.aiGenerate.mockResolvedValue({ text: "ok" });
    await typeInto(input(), "字".repeat(2001));
    await click("发送");
    expect(fake.api.aiGenerate).not.toHaveBeenCalled();
    expect(fake.notify).toHaveBeenCalledWith("单条消息不能超过 2000 字", "warn");
    expect(input().value).toHaveLength(2001);

    await typeInto(input(), "字".repeat(2000));
    await click("发送");
    expect(fake.api.aiGenerate).toHaveBeenCalledExactlyOnceWith({
      requirement: "字".repeat(2000),
      free: true,
      history: [],
    });
    expect(input().value).toBe("");
  });

  it.each([
    ["while an input method composes", { isComposing: true }],
    ["on a candidate commit WebKit reports as key code 229", { keyCode: 229 }],
    ["with Shift", { shiftKey: true }],
  ])("Enter does not send %s", async (_name, init) => {
    await typeInto(input(), "开场白");
    await pressEnter(init);
    expect(fake.api.aiGenerate).not.toHaveBeenCalled();
  });

  it("a blank input cannot be sent", async () => {
    await typeInto(input(), "   ");
    expect(button("发送")!.disabled).toBe(true);
    await pressEnter();
    expect(fake.api.aiGenerate).not.toHaveBeenCalled();
  });

  it("after a failure the next request's history holds the unanswered message", async () => {
    fake.api.aiGenerate.mockRejectedValueOnce(new Error("AI 服务调用失败：超时"));
    await typeInto(input(), "第一问");
    await pressEnter();
    expect(fake.notify).toHaveBeenCalledWith("AI 服务调用失败：超时", "err");

    fake.api.aiGenerate.mockResolvedValueOnce({ text: "台词正文" });
    await typeInto(input(), "第二问");
    await pressEnter();
    expect(fake.api.aiGenerate).toHaveBeenLastCalledWith({
      requirement: "第二问",
      free: true,
      history: [{ role: "user", content: "第一问" }],
    });
    await click("存为新台词");
    expect(onInsert).toHaveBeenCalledExactlyOnceWith("台词正文");
  });

  it.each([
    ["the service's reason", new Error("平台 AI 暂未开通，请在「API 配置」中填写自己的 API")],
    ["the fallback for a failure without a message", new Error("")],
  ])("shows %s under the unanswered message", async (_name, failure) => {
    fake.api.aiGenerate.mockRejectedValueOnce(failure);
    await typeInto(input(), "第一问");
    await pressEnter();
    const reason = failure.message || "AI 生成失败";
    const alert = host.querySelector(".ai-asked [role=alert]");
    expect(alert?.textContent).toBe(reason);
    expect(alert?.previousElementSibling?.textContent).toBe("第一问");
    expect(host.querySelector(".ai-thinking")).toBeNull();
  });

  it("a quick topic sends its request and leaves the typed input alone", async () => {
    fake.api.aiGenerate.mockResolvedValue({ text: "好" });
    await typeInto(input(), "还没写完");
    await click("交换戒指");
    expect(fake.api.aiGenerate.mock.calls[0][0].requirement).toBe(
      "请帮我写一段交换戒指的婚礼主持台词",
    );
    expect(input().value).toBe("还没写完");
  });

  it("a request under way keeps the panel open on a background click", async () => {
    let answer!: (v: { text: string }) => void;
    fake.api.aiGenerate.mockReturnValue(new Promise((ok) => (answer = ok)));
    await typeInto(input(), "开场白");
    await pressEnter();
    const backdrop = host.querySelector<HTMLElement>(".dlg-backdrop")!;
    const press = () => backdrop.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    await act(async () => press());
    expect(host.textContent).toContain("思考中…（最长 60 秒）");
    await act(async () => answer({ text: "好" }));
    await act(async () => press());
    expect(host.querySelector(".ai-panel")).toBeNull();
  });
});

describe("settings", () => {
  async function openSettings() {
    fake.api.aiConfigGet.mockResolvedValue({
      ai_provider: "self",
      ai_api_url: "http://127.0.0.1:9/v1",
      ai_model: "m1",
      ai_has_key: true,
    });
    await click("API 配置");
  }

  it("a save with an empty key sends none; a typed key is sent once and the field emptied", async () => {
    await openSettings();
    fake.api.aiConfigSet.mockResolvedValue(null);
    await typeInto(field("https://"), " http://127.0.0.1:9/v1 ");
    await click("保存配置");
    expect(fake.api.aiConfigSet).toHaveBeenLastCalledWith({
      ai_api_url: "http://127.0.0.1:9/v1",
      ai_model: "",
      ai_provider: "auto",
      ai_api_key: undefined,
    });
    expect(fake.notify).toHaveBeenCalledWith("AI 配置已保存", "ok");
    expect(host.textContent).toContain("我的API");

    await click("API 配置");
    await typeInto(field("••••••"), " sk-secret ");
    await click("保存配置");
    expect(fake.api.aiConfigSet.mock.lastCall![0].ai_api_key).toBe("sk-secret");
    await click("API 配置");
    expect(field("••••••").value).toBe("");
  });

  it("a failed save keeps what was typed", async () => {
    await openSettings();
    fake.api.aiConfigSet.mockRejectedValue(new Error(""));
    await typeInto(field("sk-"), "sk-typed");
    await click("保存配置");
    expect(fake.notify).toHaveBeenCalledWith("保存失败", "err");
    expect(field("sk-").value).toBe("sk-typed");
  });

  it("a test with every field blank sends an empty object and reports the model", async () => {
    await openSettings();
    fake.api.aiTest.mockResolvedValue({ model: "m1", latency_ms: 42 });
    await click("测试连接");
    expect(fake.api.aiTest).toHaveBeenCalledExactlyOnceWith({
      ai_api_url: "",
      ai_api_key: "",
      ai_model: "",
    });
    expect(fake.notify).toHaveBeenCalledWith("连接成功：m1 · 42ms", "ok");
  });

  it("with no configuration loaded the provider chip reads 自动", () => {
    expect(host.querySelector(".ai-head .chip")!.textContent).toBe("自动");
  });
});
