import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { attachRoot, detachRoot, type PageRoot } from "../../test/pageRoot";
import { typeInto } from "../../test/typeInto";
import { TimeField } from "./TimeField";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let page: PageRoot;
afterEach(() => detachRoot(page));

async function mount(onTime: (seconds: number) => void) {
  page = attachRoot();
  await act(async () => page.root.render(<TimeField label="起始" value={1.2} onTime={onTime} />));
  return page.host.querySelector("input")!;
}

describe("TimeField", () => {
  it("keeps the typing as it is until Enter takes it", async () => {
    const onTime = vi.fn();
    const input = await mount(onTime);
    for (const text of ["", "5", "5:", "5:3", "5:30"]) await typeInto(input, text);
    expect(input.value).toBe("5:30");
    expect(onTime).not.toHaveBeenCalled();
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect(onTime).toHaveBeenCalledWith(330);
  });

  it("takes a readable time on leaving the field and drops an unreadable one", async () => {
    const onTime = vi.fn();
    const input = await mount(onTime);
    await typeInto(input, "abc");
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    });
    expect(input.getAttribute("aria-invalid")).toBe("true");
    expect(input.value).toBe("abc");
    await act(async () => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(input.value).toBe("00:01.200");
    await typeInto(input, "0:2");
    await act(async () => input.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
    expect(onTime).toHaveBeenCalledWith(2);
  });
});
