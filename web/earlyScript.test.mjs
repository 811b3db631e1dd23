import { describe, expect, it } from "vitest";
import { earlyScript } from "./earlyScript.mjs";

const HTML = `<head>
    <script type="module" crossorigin src="/assets/index-1.js"></script>
  </head>`;

const entry = (fileName, facadeModuleId, isEntry = true) => ({
  type: "chunk",
  isEntry,
  fileName,
  facadeModuleId,
});

const transform = (html, context) =>
  earlyScript("src/openDatabase.ts").transformIndexHtml.handler(html, context);

describe("earlyScript", () => {
  it.each([
    [
      "a build: the entry's hashed file",
      {
        bundle: {
          a: entry("assets/index-1.js", "/web/index.html"),
          b: entry("assets/openDatabase-2.js", "/web/src/openDatabase.ts"),
          c: entry("assets/openDatabase-3.js", "/web/src/openDatabase.ts", false),
        },
      },
      "/assets/openDatabase-2.js",
    ],
    ["the dev server: the source module", { server: {} }, "/src/openDatabase.ts"],
  ])("%s goes in before the page's own module script", (_, context, src) => {
    const html = transform(HTML, context);
    const early = html.indexOf(`<script type="module" crossorigin src="${src}"></script>`);
    expect(early).toBeGreaterThan(0);
    expect(early).toBeLessThan(html.indexOf("/assets/index-1.js"));
    expect(html.match(/<script/g)).toHaveLength(2);
  });

  it.each([
    [
      "no chunk for the entry",
      HTML,
      { bundle: { a: entry("assets/index-1.js", "/web/index.html") } },
      "no chunk for src/openDatabase.ts",
    ],
    [
      "a page without a module script",
      "<head></head>",
      { server: {} },
      "index.html has no module script",
    ],
  ])("fails the build on %s", (_, html, context, message) => {
    expect(() => transform(html, context)).toThrow(message);
  });
});
