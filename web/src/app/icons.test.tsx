import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Icons } from "./icons";

function render(element: React.ReactElement): SVGSVGElement {
  const host = document.createElement("div");
  host.innerHTML = renderToStaticMarkup(element);
  return host.firstElementChild as SVGSVGElement;
}

const FILLED = ["IconPlay", "IconStop", "IconHeart", "IconStarFilled"];

describe("line icons", () => {
  it("has the forty icons", () => {
    expect(Object.keys(Icons)).toHaveLength(40);
  });

  it.each(Object.entries(Icons))("%s draws in the base box", (name, Icon) => {
    const svg = render(<Icon />);
    expect(svg.tagName.toLowerCase()).toBe("svg");
    expect(svg.childElementCount).toBeGreaterThan(0);
    const attrs = ["width", "height", "viewBox", "stroke-linecap", "stroke-linejoin"].map((a) =>
      svg.getAttribute(a),
    );
    expect(attrs).toEqual(["18", "18", "0 0 24 24", "round", "round"]);
    if (FILLED.includes(name)) {
      expect([svg.getAttribute("fill"), svg.getAttribute("stroke")]).toEqual([
        "currentColor",
        "none",
      ]);
    } else {
      expect([
        svg.getAttribute("fill"),
        svg.getAttribute("stroke"),
        svg.getAttribute("stroke-width"),
      ]).toEqual(["none", "currentColor", "1.8"]);
    }
  });

  it.each([
    { name: "IconPlus", filled: false },
    { name: "IconHeart", filled: true },
  ])(
    "caller properties override the base ($name), fill stays on filled icons",
    ({ name, filled }) => {
      const Icon = Icons[name as keyof typeof Icons];
      const svg = render(
        <Icon width={24} className="big" style={{ opacity: 0.5 }} fill="red" stroke="blue" />,
      );
      expect([
        svg.getAttribute("width"),
        svg.getAttribute("class"),
        svg.getAttribute("style"),
      ]).toEqual(["24", "big", "opacity:0.5"]);
      expect([svg.getAttribute("fill"), svg.getAttribute("stroke")]).toEqual(
        filled ? ["currentColor", "none"] : ["red", "blue"],
      );
    },
  );
});
