import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  api: { uploadAvatar: vi.fn(), updateProfile: vi.fn() },
  setProfile: vi.fn(),
  notify: vi.fn(),
  profile: { user_id: 1, nickname: "小林", phone_masked: "", avatar_url: "/a/1.png" },
}));
vi.mock("../../api/api", () => ({ api: fake.api }));
vi.mock("../store/appStore", () => ({
  useAppStore: (pick: (s: object) => unknown) =>
    pick({ profile: fake.profile, setProfile: fake.setProfile, notify: fake.notify }),
}));

import { ProfileDialog } from "./ProfileDialog";
import { attachRoot, detachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
const onClose = vi.fn();

const nickname = () => host.querySelector<HTMLInputElement>("input.input")!;
const save = () =>
  [...host.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === "保存")!;

async function type(value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(nickname(), value);
    nickname().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function choose(file: File) {
  const chooser = host.querySelector<HTMLInputElement>('input[type="file"]')!;
  Object.defineProperty(chooser, "files", { value: [file], configurable: true });
  await act(async () => chooser.dispatchEvent(new Event("change", { bubbles: true })));
}

function sized(name: string, type: string, size: number): File {
  const file = new File(["x"], name, { type });
  Object.defineProperty(file, "size", { value: size });
  return file;
}

beforeEach(async () => {
  for (const f of [
    fake.api.uploadAvatar,
    fake.api.updateProfile,
    fake.setProfile,
    fake.notify,
    onClose,
  ])
    f.mockReset();
  ({ host, root } = attachRoot());
  await act(async () => root.render(<ProfileDialog open onClose={onClose} />));
});

afterEach(async () => {
  await detachRoot({ host, root });
});

describe("profile dialog", () => {
  it("starts from the profile and shows the stored avatar", () => {
    expect(nickname().value).toBe("小林");
    expect(host.querySelector<HTMLImageElement>('img[alt="头像"]')!.src).toBe(
      "http://127.0.0.1:8787/a/1.png",
    );
    expect(save().disabled).toBe(true);
  });

  it.each([
    ["  小林  ", true],
    ["小王", false],
    ["   ", false],
  ])("nickname %j leaves save disabled: %s", async (value, disabled) => {
    await type(value);
    expect(save().disabled).toBe(disabled);
  });

  it("refuses a blank nickname before any request", async () => {
    await type("   ");
    await act(async () => save().click());
    expect(fake.notify).toHaveBeenCalledWith("昵称需 1-20 个字", "warn");
    expect(fake.api.updateProfile).not.toHaveBeenCalled();
  });

  it.each([
    [sized("big.png", "image/png", 2 * 1024 * 1024 + 1), "头像不能超过 2MB"],
    [sized("a.gif", "image/gif", 10), "仅支持 JPG/PNG/WebP 格式"],
  ])("refuses %s", async (file, warning) => {
    await choose(file);
    expect(fake.notify).toHaveBeenCalledWith(warning, "warn");
    expect(host.textContent).not.toContain("已选");
  });

  it("uploads the avatar first and keeps the nickname reply", async () => {
    fake.api.uploadAvatar.mockResolvedValue({ ...fake.profile, avatar_url: "/a/2.png" });
    fake.api.updateProfile.mockResolvedValue({ ...fake.profile, nickname: "小王" });
    await choose(sized("a-very-long-avatar-file-name.png", "image/png", 2 * 1024 * 1024));
    expect(host.textContent).toContain("a-very-long-avatar-file-" + " · 已选");
    await type(" 小王 ");
    await act(async () => save().click());
    expect(fake.api.updateProfile).toHaveBeenCalledWith("小王");
    expect(fake.api.uploadAvatar.mock.invocationCallOrder[0]).toBeLessThan(
      fake.api.updateProfile.mock.invocationCallOrder[0]!,
    );
    expect(fake.setProfile).toHaveBeenCalledWith({ ...fake.profile, nickname: "小王" });
    expect(fake.notify).toHaveBeenCalledWith("资料已更新", "ok");
    expect(onClose).toHaveBeenCalled();
  });

  it.each([
    [new Error("昵称含敏感词"), "昵称含敏感词"],
    [new Error(""), "保存失败"],
  ])("a failing save (%s) stays open with its fields", async (error, text) => {
    fake.api.updateProfile.mockRejectedValue(error);
    await type("小王");
    await act(async () => save().click());
    expect(fake.notify).toHaveBeenCalledWith(text, "err");
    expect(onClose).not.toHaveBeenCalled();
    expect(nickname().value).toBe("小王");
    expect(save().disabled).toBe(false);
  });
});
