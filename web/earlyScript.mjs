// Runs one module of the page before its main script: a second entry whose script tag goes
// first in index.html (module scripts run in document order, each once its own imports are in).
/** @param {string} entry the module, relative to the web folder @returns {import("vite").Plugin} */
export function earlyScript(entry) {
  const tag = (src) => `<script type="module" crossorigin src="${src}"></script>`;
  return {
    name: "lumaro-early-script",
    transformIndexHtml: {
      order: "post",
      handler(html, { bundle, server }) {
        let src = `/${entry}`;
        if (!server) {
          const chunk = Object.values(bundle ?? {}).find(
            (c) => c.type === "chunk" && c.isEntry && c.facadeModuleId?.endsWith(`/${entry}`),
          );
          if (!chunk) throw new Error(`no chunk for ${entry}`);
          src = `/${chunk.fileName}`;
        }
        const at = html.indexOf('<script type="module"');
        if (at < 0) throw new Error("index.html has no module script");
        return html.slice(0, at) + tag(src) + "\n    " + html.slice(at);
      },
    },
  };
}
