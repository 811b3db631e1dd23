import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { DragReorder } from "./DragReorder";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const onDrop = vi.fn();
let disabled = false;
let root: Root;
let host: HTMLElement;
let state: ReturnType<typeof DragReorder>;

function List() {
  state = DragReorder({ onDrop, disabled: () => disabled });
  return (
    <ul>
      {["a", "b", "c"].map((id) => (
        <li key={id} data-drag-id={id}>
          <span className="grip" id={"grip-" + id} onPointerDown={state.handlePointerDown} />
        </li>
      ))}
    </ul>
  );
}

// The row under the pointer: rows stand 20 pixels apart from y = 0.
function rowAt(_x: number, y: number): Element | null {
  return host.querySelectorAll("li")[Math.floor(y / 20)] ?? null;
}

async function pointer(type: string, target: EventTarget, x: number, y: number) {
  await act(async () => {
    target.dispatchEvent(
      new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y }),
    );
  });
}

beforeEach(async () => {
  onDrop.mockReset();
  disabled = false;
  document.elementFromPoint = rowAt;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<List />));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

const grip = (id: string) => host.querySelector("#grip-" + id)!;

it("a drag past 5 pixels reports the dragged row and the row under the last position", async () => {
  await pointer("pointerdown", grip("a"), 5, 5);
  expect(document.body.style.userSelect).toBe("none");
  await pointer("pointermove", window, 5, 9);
  expect(state.draggingId).toBeNull();
  await pointer("pointermove", window, 5, 45);
  expect([state.draggingId, state.overId]).toEqual(["a", "c"]);
  await pointer("pointerup", window, 5, 45);
  expect(onDrop).toHaveBeenCalledExactlyOnceWith("a", "c");
  expect([state.draggingId, state.overId]).toEqual([null, null]);
  expect(document.body.style.userSelect).toBe("");
});

it.each([
  ["a press without a 5-pixel move", ["pointerup"]],
  ["a cancelled drag", ["pointermove", "pointercancel"]],
])("%s calls nothing", async (_name, events) => {
  await pointer("pointerdown", grip("b"), 5, 25);
  for (const type of events) await pointer(type, window, 5, 65);
  await pointer("pointerup", window, 5, 65);
  expect(onDrop).not.toHaveBeenCalled();
});

it("does nothing while disabled, and reports no target outside the rows", async () => {
  disabled = true;
  await pointer("pointerdown", grip("a"), 5, 5);
  await pointer("pointermove", window, 5, 45);
  await pointer("pointerup", window, 5, 45);
  expect(onDrop).not.toHaveBeenCalled();

  disabled = false;
  await pointer("pointerdown", grip("a"), 5, 5);
  await pointer("pointermove", window, 5, 200);
  await pointer("pointerup", window, 5, 200);
  expect(onDrop).toHaveBeenCalledExactlyOnceWith("a", null);
});
