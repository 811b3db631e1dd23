import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  api: { config: vi.fn(), agreements: vi.fn(), sendSms: vi.fn() },
  login: vi.fn(),
  notify: vi.fn(),
  whenBooted: vi.fn(),
}));

vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../store/appStore", () => ({
  useAppStore: (pick: (s: object) => unknown) =>
    pick({ login: fake.login, notify: fake.notify, whenBooted: fake.whenBooted }),
}));

import { LoginView } from "./LoginView";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

async function mount() {
  ({ host, root } = attachRoot());
  await act(async () => root.render(<LoginView />));
}

function byText(text: string): HTMLElement {
  const el = [...host.querySelectorAll<HTMLElement>("button, a")].find(
    (e) => e.textContent === text,
  );
  if (!el) throw new Error("no element " + text);
  return el;
}

async function type(selector: string, value: string) {
  const input = host.querySelector<HTMLInputElement>(selector)!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function click(el: HTMLElement) {
  await act(async () => el.click());
}

async function tick() {
  await act(async () => host.querySelector<HTMLInputElement>("input[type=checkbox]")!.click());
}

beforeEach(() => {
  for (const f of [...Object.values(fake.api), fake.login, fake.notify]) f.mockReset();
  fake.whenBooted.mockResolvedValue(undefined);
  fake.api.config.mockResolvedValue({ support: { wechat: "", email: "", qrcode: "" } });
  fake.api.agreements.mockResolvedValue({ user: "第一条", privacy: "" });
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.useRealTimers();
});

describe("LoginView", () => {
  it("asks for consent before sending or signing in", async () => {
    await mount();
    await type("#login-phone", "13800000000");
    await click(byText("获取验证码"));
    await click(byText("登录"));
    expect(fake.notify).toHaveBeenCalledTimes(2);
    expect(fake.notify).toHaveBeenCalledWith("请先勾选同意《用户注册协议》与《隐私政策》", "warn");
    expect(fake.api.sendSms).not.toHaveBeenCalled();
    expect(fake.login).not.toHaveBeenCalled();
  });

  it.each(["138 0000 0000", "+8613800000000", "12800000000", "1380000000"])(
    "refuses the number %s without a request",
    async (phone) => {
      await mount();
      await tick();
      await type("#login-phone", phone);
      await click(byText("获取验证码"));
      expect(fake.notify).toHaveBeenCalledWith("请输入正确的手机号", "warn");
      expect(fake.api.sendSms).not.toHaveBeenCalled();
    },
  );

  it("sends the code request only once the page has booted", async () => {
    let booted: () => void = () => undefined;
    fake.whenBooted.mockReturnValue(new Promise<void>((done) => (booted = done)));
    fake.api.sendSms.mockResolvedValue({});
    await mount();
    await tick();
    await type("#login-phone", "13800000000");
    await click(byText("获取验证码"));
    expect(fake.api.sendSms).not.toHaveBeenCalled();
    await act(async () => booted());
    expect(fake.api.sendSms).toHaveBeenCalledWith("13800000000");
  });

  it("keeps the code button locked for 60 s after a failed request", async () => {
    vi.useFakeTimers();
    fake.api.sendSms.mockRejectedValue(new Error("发送太频繁"));
    await mount();
    await tick();
    await type("#login-phone", "13800000000");
    await click(byText("获取验证码"));
    expect(fake.notify).toHaveBeenCalledWith("发送太频繁", "err");
    expect(byText("60s 后重发")).toHaveProperty("disabled", true);
    await act(async () => vi.advanceTimersByTime(59_000));
    expect(byText("1s 后重发")).toHaveProperty("disabled", true);
    await act(async () => vi.advanceTimersByTime(1000));
    expect(byText("获取验证码")).toHaveProperty("disabled", false);
  });

  it("sends an empty code to the service and shows its message", async () => {
    fake.login.mockRejectedValue(new Error("验证码错误"));
    await mount();
    await tick();
    await type("#login-phone", "13800000000");
    await click(byText("登录"));
    expect(fake.login).toHaveBeenCalledWith("13800000000", "");
    expect(fake.notify).toHaveBeenCalledWith("验证码错误", "err");
  });

  it("shows published support contacts and the agreement placeholder", async () => {
    fake.api.config.mockResolvedValue({ support: { qrcode: "https://x.example/qr.png" } });
    await mount();
    const img = host.querySelector("img")!;
    expect(img.getAttribute("alt")).toBe("客服微信二维码");
    expect(host.querySelector(".login-help b")!.textContent).toBe("");
    await click(byText("《隐私政策》"));
    expect(host.textContent).toContain("运营暂未发布，请联系客服。");
    await click(byText("关闭"));
    expect(host.textContent).not.toContain("运营暂未发布");
  });
});
