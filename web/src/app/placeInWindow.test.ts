import { describe, expect, it } from "vitest";
import { placeInWindow } from "./placeInWindow";

const WINDOW = { width: 1024, height: 640 };
const MENU = { width: 160, height: 300 };

describe("placeInWindow", () => {
  it.each([
    ["fits at the pointer", { x: 200, y: 100 }, { left: 200, top: 100 }],
    ["near the right edge moves left", { x: 1000, y: 100 }, { left: 860, top: 100 }],
    ["near the bottom opens upwards", { x: 200, y: 600 }, { left: 200, top: 300 }],
    ["in the bottom-right corner does both", { x: 1020, y: 636 }, { left: 860, top: 336 }],
  ])("a menu that %s", (_name, at, place) => {
    expect(placeInWindow(at, MENU, WINDOW)).toEqual(place);
  });

  it("keeps a menu taller than the room above and below inside the window", () => {
    expect(placeInWindow({ x: 10, y: 200 }, { width: 160, height: 500 }, WINDOW)).toEqual({
      left: 10,
      top: 136,
    });
  });
});
