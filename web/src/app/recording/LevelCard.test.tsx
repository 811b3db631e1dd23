import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { attachRoot, detachRoot, type PageRoot } from "../../test/pageRoot";
import { LevelCard } from "./LevelCard";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let page: PageRoot;
afterEach(() => detachRoot(page));

const noop = () => {};

async function dotAt(elapsed: number) {
  await act(async () =>
    page.root.render(
      <LevelCard
        status="recording"
        clip={false}
        elapsed={elapsed}
        bytes={0}
        bitDepth={24}
        onStart={noop}
        onPause={noop}
        onResume={noop}
        onStop={noop}
      />,
    ),
  );
  return page.host.querySelector(".rec-dot")!.getAttribute("data-off");
}

describe("LevelCard", () => {
  it("blinks the recording dot with the take's clock, half a second on and half off", async () => {
    page = attachRoot();
    const cases: [number, string][] = [
      [0, "false"],
      [0.25, "false"],
      [0.5, "true"],
      [0.99, "true"],
      [1, "false"],
      [3600.75, "true"],
    ];
    for (const [elapsed, off] of cases) expect(await dotAt(elapsed), `at ${elapsed} s`).toBe(off);
  });
});
