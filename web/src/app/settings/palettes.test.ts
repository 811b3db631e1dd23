import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { SKINS, skinAccent, swatchBackground } from "./skins";

const css = (name: string) => readFileSync(join(__dirname, name), "utf8");
const palettes = css("../palettes.css");

const PALETTE_VARIABLES = [
  "--bg",
  "--bg-2",
  "--panel",
  "--panel-solid",
  "--border",
  "--text",
  "--text-2",
  "--text-3",
  "--accent",
  "--accent-soft",
  "--danger",
  "--ok",
  "--shadow",
];

function block(skin: string, theme: string): string {
  const selector = `:root[data-skin="${skin}"][data-theme="${theme}"]`;
  const start = palettes.indexOf(selector);
  if (start < 0) throw new Error("no palette block for " + selector);
  return palettes.slice(palettes.indexOf("{", start), palettes.indexOf("}", start));
}

describe("skins and palettes", () => {
  it.each(SKINS.flatMap((skin) => ["light", "dark"].map((theme) => [skin.id, theme])))(
    "%s %s defines every palette variable",
    (skin, theme) => {
      const body = block(skin, theme);
      for (const name of PALETTE_VARIABLES) expect(body).toMatch(new RegExp(`\\s${name}:`));
      expect(body.includes("--accent-2:")).toBe(skin === "azure");
    },
  );

  it("gives each skin its accent and azure's to an unknown id", () => {
    expect(SKINS.map((s) => [s.id, skinAccent(s.id)])).toEqual([
      ["azure", "#3d7eff"],
      ["champagne", "#c9a063"],
      ["midnight", "#4a6fa5"],
      ["ivory", "#8a7f6d"],
      ["rose", "#c47b86"],
    ]);
    expect(skinAccent("neon")).toBe("#3d7eff");
    expect(swatchBackground("rose")).toBe("linear-gradient(135deg, #c47b86, #c47b8688)");
  });

  it("keeps the settings view's colours in the palette variables", () => {
    expect(css("settings.css")).not.toMatch(/#[0-9a-f]{3,8}\b|rgba?\(/i);
  });
});
