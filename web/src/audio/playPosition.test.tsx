import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createPositionStore, usePlayPositionMs } from "./playPosition";

describe("position store", () => {
  it("notifies on a change only, and not after unsubscribing", () => {
    const store = createPositionStore();
    const listener = vi.fn();
    const unsubscribe = store.subscribe(listener);
    store.publish(10);
    store.publish(10);
    store.publish(20);
    unsubscribe();
    store.publish(30);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(store.getSnapshot()).toBe(30);
  });

  it("tells the smallest step of its listeners, or null without one", () => {
    const store = createPositionStore();
    expect(store.finestStepMs()).toBeNull();
    const coarse = store.subscribe(() => undefined, 1000);
    const fine = store.subscribe(() => undefined, 180);
    expect(store.finestStepMs()).toBe(180);
    fine();
    expect(store.finestStepMs()).toBe(1000);
    const every = store.subscribe(() => undefined);
    expect(store.finestStepMs()).toBe(0);
    every();
    coarse();
    expect(store.finestStepMs()).toBeNull();
  });
});

describe("usePlayPositionMs", () => {
  let container: HTMLDivElement;
  afterEach(() => container.remove());

  it("re-renders the reader of the position, not the view around it", () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const store = createPositionStore();
    const renders = { view: 0, clock: 0 };
    function Clock() {
      renders.clock++;
      return <span id="clock">{usePlayPositionMs(store)}</span>;
    }
    function View() {
      renders.view++;
      return (
        <section>
          <Clock />
        </section>
      );
    }
    container = document.createElement("div");
    document.body.append(container);
    const root = createRoot(container);
    act(() => root.render(<View />));
    for (const ms of [16, 33, 50]) act(() => store.publish(ms));
    expect(container.querySelector("#clock")?.textContent).toBe("50");
    expect(renders).toEqual({ view: 1, clock: 4 });
    act(() => root.unmount());
  });

  it("with a step re-renders only when the position enters another step", () => {
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    const store = createPositionStore();
    const shown: number[] = [];
    function Clock() {
      const ms = usePlayPositionMs(store, 1000);
      shown.push(ms);
      return <span>{ms}</span>;
    }
    container = document.createElement("div");
    document.body.append(container);
    const root = createRoot(container);
    act(() => root.render(<Clock />));
    for (const ms of [16, 999, 1000, 1500, 2999, 3000, 200]) act(() => store.publish(ms));
    expect(shown).toEqual([0, 1000, 2000, 3000, 0]);
    act(() => root.unmount());
  });
});
