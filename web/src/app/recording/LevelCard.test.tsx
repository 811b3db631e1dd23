import { act, createRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { attachRoot, detachRoot, type PageRoot } from "../../test/pageRoot";
import type { LevelReport } from "../../audio/recorder/types";
import { LevelCard, type LevelCanvases } from "./LevelCard";
import { MeterDrawer } from "./meterDrawing";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let page: PageRoot;
afterEach(() => detachRoot(page));

const noop = () => {};
type Status = "idle" | "recording" | "paused";

async function renderCard(
  status: Status,
  actions: Record<string, () => void> = {},
  elapsed = 0,
  ref?: React.Ref<LevelCanvases>,
) {
  await act(async () =>
    page.root.render(
      <LevelCard
        ref={ref}
        status={status}
        clip={false}
        droppedSec={0}
        elapsed={elapsed}
        bytes={0}
        bitDepth={24}
        onStart={actions.onStart ?? noop}
        onPause={actions.onPause ?? noop}
        onResume={actions.onResume ?? noop}
        onStop={actions.onStop ?? noop}
      />,
    ),
  );
}

async function dotAt(elapsed: number) {
  await renderCard("recording", {}, elapsed);
  return page.host.querySelector(".rec-dot")!.getAttribute("data-off");
}

function press(name: string, detail: number) {
  const button = [...page.host.querySelectorAll("button")].find((b) => b.textContent === name)!;
  act(() => {
    button.dispatchEvent(new MouseEvent("click", { bubbles: true, detail }));
  });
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

  it("takes a press on the button that replaced the one pressed, unless it is a double press's second", async () => {
    page = attachRoot();
    const cases: [Status, string, "onStart" | "onPause" | "onResume" | "onStop", number, number][] =
      [
        ["idle", "开始录音", "onStart", 1, 1],
        ["idle", "开始录音", "onStart", 2, 1],
        ["recording", "暂停", "onPause", 1, 1],
        ["recording", "暂停", "onPause", 2, 0],
        ["recording", "暂停", "onPause", 3, 0],
        ["recording", "暂停", "onPause", 0, 1],
        ["paused", "继续", "onResume", 1, 1],
        ["paused", "继续", "onResume", 2, 0],
        ["recording", "停止并保存", "onStop", 2, 1],
      ];
    for (const [status, name, action, detail, calls] of cases) {
      const spy = vi.fn();
      await renderCard(status, { [action]: spy });
      press(name, detail);
      expect(spy, `${name} with detail ${detail}`).toHaveBeenCalledTimes(calls);
    }
  });

  it("shows no level at idle and falls to silence when the take ends, whatever comes after", async () => {
    vi.useFakeTimers();
    const drawn = vi.spyOn(MeterDrawer.prototype, "draw").mockImplementation(() => undefined);
    const full: LevelReport = {
      l: 0,
      r: 0,
      peakL: 0,
      peakR: 0,
      clip: false,
      wave: new Float32Array(256).fill(1),
      wavePos: 3,
    };
    const lastShown = () => drawn.mock.calls.at(-1)?.[0];
    page = attachRoot();
    const card = createRef<LevelCanvases>();
    await renderCard("idle", {}, 0, card);
    expect(drawn.mock.calls.map((call) => call[0])).toEqual([null]);

    await renderCard("recording", {}, 1, card);
    act(() => card.current!.draw(full));
    await act(async () => vi.advanceTimersByTime(100));
    expect(lastShown()).toBe(full);

    act(() => card.current!.draw({ ...full, wavePos: 4 }));
    await renderCard("idle", {}, 1, card);
    expect(lastShown()).toBeNull();
    act(() => card.current!.draw({ ...full, wavePos: 5 }));
    await act(async () => vi.advanceTimersByTime(100));
    expect(lastShown()).toBeNull();
    vi.useRealTimers();
  });
});
