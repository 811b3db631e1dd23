import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DragReorder, reorderedIds } from "./DragReorder";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("reordered positions", () => {
  const five = ["1", "2", "3", "4", "5"];
  it.each([
    ["1", "4", ["2", "3", "4", "1", "5"]],
    ["5", "2", ["1", "5", "2", "3", "4"]],
    ["3", "3", null],
    ["3", null, null],
    ["9", "2", null],
  ])("dragging %s onto %s gives %o", (drag, over, order) => {
    expect(reorderedIds(five, drag, over)).toEqual(order);
  });
});

describe("DragReorder", () => {
  let root: Root;
  let host: HTMLElement;
  const onDrop = vi.fn();
  let disabled = false;
  let state: ReturnType<typeof DragReorder>;

  function Items() {
    state = DragReorder({ onDrop, disabled: () => disabled });
    return (
      <ul>
        {["a", "b"].map((id) => (
          <li key={id} data-drag-id={id}>
            <span className={"grip-" + id} onPointerDown={state.handlePointerDown} />
          </li>
        ))}
      </ul>
    );
  }

  function pointer(type: string, x: number, target: EventTarget = window) {
    act(() => {
      target.dispatchEvent(new PointerEvent(type, { bubbles: true, clientX: x, clientY: 0 }));
    });
  }

  beforeEach(() => {
    onDrop.mockClear();
    disabled = false;
    ({ host, root } = attachRoot());
    act(() => root.render(<Items />));
    document.elementFromPoint = () => host.querySelector('[data-drag-id="b"]');
  });

  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it.each([
    [4, false],
    [5, true],
  ])("a move of %d pixels starts a drag: %s", (distance, drags) => {
    pointer("pointerdown", 100, host.querySelector(".grip-a")!);
    pointer("pointermove", 100 + distance);
    expect(state.draggingId).toBe(drags ? "a" : null);
    expect(document.body.style.userSelect).toBe("none");
    pointer("pointerup", 100 + distance);
    expect(onDrop.mock.calls).toEqual(drags ? [["a", "b"]] : []);
    expect([state.draggingId, state.overId, document.body.style.userSelect]).toEqual([
      null,
      null,
      "",
    ]);
  });

  it("reports the element under the pointer while dragging, and a cancel commits nothing", () => {
    pointer("pointerdown", 100, host.querySelector(".grip-a")!);
    pointer("pointermove", 120);
    expect(state.overId).toBe("b");
    pointer("pointercancel", 120);
    expect(onDrop).not.toHaveBeenCalled();
    expect(state.draggingId).toBeNull();
  });

  it("does nothing while disabled", () => {
    disabled = true;
    pointer("pointerdown", 100, host.querySelector(".grip-a")!);
    pointer("pointermove", 130);
    pointer("pointerup", 130);
    expect(onDrop).not.toHaveBeenCalled();
    expect(document.body.style.userSelect).toBe("");
  });
});
