import { describe, expect, it } from "vitest";
import { lameAsModule } from "./runtimeFiles.mjs";

describe("lameAsModule", () => {
  it("turns the package's CommonJS wrapper into a module's default export", () => {
    const source =
      '"use strict";\nObject.defineProperty(exports, "__esModule", { value: true });\n' +
      "async function Module() { return import.meta.url; }\nexports.default = Module;";
    expect(lameAsModule(source)).toBe(
      "async function Module() { return import.meta.url; }\nexport default Module;",
    );
  });

  it.each([
    ["an ES module already", "export default function Module() {}"],
    ["another wrapper", '"use strict";\nmodule.exports = Module;'],
  ])("refuses %s", (_, source) => {
    expect(() => lameAsModule(source)).toThrow("the LAME module's packaging changed");
  });
});
