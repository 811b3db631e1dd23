import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { InstallGuideHost, openInstallGuide } from "./InstallGuide";
import { attachRoot, detachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

const count = () => host.querySelector(".guide-count")?.textContent ?? null;
const button = (text: string) =>
  [...host.querySelectorAll<HTMLElement>("button")].find((b) => b.textContent === text)!;
const click = (el: HTMLElement) => act(async () => el.click());
const open = () => act(async () => openInstallGuide());

beforeEach(async () => {
  ({ host, root } = attachRoot());
  await act(async () => root.render(<InstallGuideHost />));
});

afterEach(async () => {
  await detachRoot({ host, root });
});

describe("install guide", () => {
  it("stays closed until asked, then starts at step 1", async () => {
    expect(count()).toBeNull();
    await open();
    expect(count()).toBe("第 1 / 4 步");
    expect(host.textContent).toContain("看到蓝色拦截窗口时，点击「更多信息」");
  });

  it("starts again at step 1 after closing on step 3", async () => {
    await open();
    await click(button("下一步"));
    await click(host.querySelector<HTMLElement>('[aria-label="第 3 步"]')!);
    expect(count()).toBe("第 3 / 4 步");
    await click(button("我知道了"));
    expect(count()).toBeNull();
    await open();
    expect(count()).toBe("第 1 / 4 步");
  });

  it("returns from step 4 to step 1 without closing, and a second event keeps the step", async () => {
    await open();
    for (let i = 0; i < 3; i++) await click(button("下一步"));
    expect(count()).toBe("第 4 / 4 步");
    await open();
    expect(count()).toBe("第 4 / 4 步");
    await click(button("重新查看"));
    expect(count()).toBe("第 1 / 4 步");
  });
});
