import { afterEach, describe, expect, it, vi } from "vitest";
import { lowSpaceWarning } from "./lowSpace";

afterEach(() => {
  delete window.__LUMARO__;
  vi.unstubAllGlobals();
});

const GIB = 1073741824;

function desktop(reply: () => Promise<unknown>) {
  const invoke = vi.fn(reply);
  window.__LUMARO__ = { core: { invoke } };
  return invoke;
}

describe("lowSpaceWarning", () => {
  it.each([
    [1.5 * GIB, { freeGb: 1.5 }],
    [2 * GIB, null],
    [66 * GIB, null],
  ])("in the program, %d free bytes on the data folder's disk give %j", async (free, warning) => {
    const invoke = desktop(async () => free);
    // The web view's own quota must not matter.
    vi.stubGlobal("navigator", { storage: { estimate: async () => ({ quota: 1048576000 }) } });
    expect(await lowSpaceWarning()).toEqual(warning);
    expect(invoke).toHaveBeenCalledWith("recordings_free_space");
  });

  it("in the program, a failed query changes nothing", async () => {
    desktop(async () => Promise.reject("unknown path"));
    expect(await lowSpaceWarning()).toBeUndefined();
  });

  it.each([
    [{ quota: 3 * GIB, usage: 1.5 * GIB }, { freeGb: 1.5 }],
    [{ quota: 3 * GIB }, null],
    [{ usage: 5 }, undefined],
  ])("in a browser, the estimate %j gives %j", async (estimate, warning) => {
    vi.stubGlobal("navigator", { storage: { estimate: async () => estimate } });
    expect(await lowSpaceWarning()).toEqual(warning);
  });
});
