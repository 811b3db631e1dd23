import { act, useLayoutEffect } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { lazyComponent } from "./lazyComponent";
import { attachRoot, detachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Greeting(props: { name: string }) {
  return <b>你好 {props.name}</b>;
}

/** A load whose answer the test gives. */
function controlledLoad() {
  const pending: Array<{ ok: () => void; fail: (e: Error) => void }> = [];
  const load = vi.fn(
    () =>
      new Promise<typeof Greeting>((resolve, reject) =>
        pending.push({ ok: () => resolve(Greeting), fail: reject }),
      ),
  );
  return { load, answer: (i: number) => pending[i] };
}

let host: HTMLElement;
let root: Root;

beforeEach(() => {
  ({ host, root } = attachRoot());
});

afterEach(async () => {
  await detachRoot({ host, root });
});

const render = (node: React.ReactNode) => act(async () => root.render(node));

describe("lazyComponent", () => {
  it("shows the fallback until the code is in, then the component with its props", async () => {
    const { load, answer } = controlledLoad();
    const Lazy = lazyComponent(load, <i>加载中…</i>);
    await render(<Lazy name="小林" />);
    expect(host.innerHTML).toBe("<i>加载中…</i>");
    await act(async () => answer(0).ok());
    expect(host.innerHTML).toBe("<b>你好 小林</b>");
  });

  it("renders at once when preloaded, and fetches the code only once", async () => {
    const { load, answer } = controlledLoad();
    const Lazy = lazyComponent(load, <i>加载中…</i>);
    const preloads = [Lazy.preload(), Lazy.preload()];
    answer(0).ok();
    await Promise.all(preloads);
    const seen: string[] = [];
    await act(async () => {
      root.render(<Lazy name="甲" />);
    });
    seen.push(host.innerHTML);
    await render(<Lazy name="乙" />);
    seen.push(host.innerHTML);
    expect(seen).toEqual(["<b>你好 甲</b>", "<b>你好 乙</b>"]);
    expect(load).toHaveBeenCalledTimes(1);
  });

  it.each([
    [
      "the next mount",
      async (Lazy: ReturnType<typeof lazyComponent<{ name: string }>>) => {
        await render(null);
        await render(<Lazy name="丙" />);
      },
    ],
    [
      "the next preload",
      async (Lazy: ReturnType<typeof lazyComponent<{ name: string }>>) => {
        void Lazy.preload().catch(() => undefined);
      },
    ],
  ])("keeps the fallback when the fetch fails and tries again at %s", async (_, retry) => {
    const { load, answer } = controlledLoad();
    const Lazy = lazyComponent(load, <i>加载中…</i>);
    await render(<Lazy name="丙" />);
    await act(async () => answer(0).fail(new Error("offline")));
    expect(host.innerHTML).toBe("<i>加载中…</i>");
    await retry(Lazy);
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => answer(1).ok());
    await render(<Lazy name="丙" />);
    expect(host.innerHTML).toBe("<b>你好 丙</b>");
  });

  it("shows the component when its code arrives after the first draw and before the mount's effect", async () => {
    const { load, answer } = controlledLoad();
    // The fallback's layout effect runs after the draw and before the mount's passive effect:
    // the code answered then (a preload started earlier) must still reach the screen.
    function ArrivesNow() {
      useLayoutEffect(() => answer(0).ok(), []);
      return <i>加载中…</i>;
    }
    const Lazy = lazyComponent(load, <ArrivesNow />);
    void Lazy.preload();
    // Outside act, as in the page: the passive effect is a task of its own, after the microtask
    // that stores the code.
    const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      root.render(<Lazy name="丁" />);
      const deadline = Date.now() + 5_000;
      while (host.innerHTML !== "<b>你好 丁</b>" && Date.now() < deadline)
        await new Promise((resolve) => setTimeout(resolve, 5));
    } finally {
      actEnvironment.IS_REACT_ACT_ENVIRONMENT = true;
    }
    expect(host.innerHTML).toBe("<b>你好 丁</b>");
  });

  it("a preload that fails rejects, so that a caller can tell", async () => {
    const { load, answer } = controlledLoad();
    const Lazy = lazyComponent(load);
    const preload = Lazy.preload();
    answer(0).fail(new Error("offline"));
    await expect(preload).rejects.toThrow("offline");
  });
});
