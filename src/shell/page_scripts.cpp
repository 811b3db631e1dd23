#include "shell/page_scripts.h"

#include "app/ipc_request.h"
#include "support/command.h"

namespace lumaro::shell {

namespace {

std::string js_string(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

constexpr std::string_view kBridgeBody = R"JS(
  // Page code may replace any global or prototype member after this script has run, so
  // everything a request is built from is taken now, and every object that holds the key has
  // no prototype: no setter, getter or patched method of the page ever sees it.
  const apply = Reflect.apply;
  const fetchRequest = window.fetch;
  const responseText = Response.prototype.text;
  const encode = encodeURIComponent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toText = String;
  const freeze = Object.freeze;
  const keysOf = Object.keys;
  const getOwn = Reflect.getOwnPropertyDescriptor;
  const isView = ArrayBuffer.isView;
  const byteLengthGetter = getOwn(ArrayBuffer.prototype, "byteLength").get;
  const tagGetter = getOwn(Object.getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get;
  const viewLengthGetter = getOwn(Object.getPrototypeOf(Uint8Array.prototype), "byteLength").get;
  const byteLengthOf = (v) => apply(byteLengthGetter, v, []);
  const bodyLength = (v) => (isView(v) ? apply(viewLengthGetter, v, []) : byteLengthOf(v));
  const utf8 = new TextEncoder();
  const encodeUtf8 = TextEncoder.prototype.encode;
  const typedArrayTag = (v) => apply(tagGetter, v, []);
  const create = Object.create;
  // The web process's module may have given this window a function that stages bytes in memory
  // shared with the program; only this script keeps it.
  const stageBytes = typeof window[STAGE_FUNCTION] === "function" ? window[STAGE_FUNCTION] : null;
  delete window[STAGE_FUNCTION];
  const isBytes = (v) => {
    if (isView(v)) return typedArrayTag(v) === "Uint8Array";
    try {
      byteLengthOf(v);
      return true;
    } catch {
      return false;
    }
  };

  // Requests carry no body: the program never reads one. Arguments are staged in the shared
  // memory (a byte array as itself with the other arguments in a header, anything else as JSON
  // text); small JSON arguments go in the header while no shared memory is there yet. The
  // promise rejects with the shell's error text.
  const withoutData = (args) => {
    const rest = create(null);
    const names = keysOf(args);
    for (let i = 0; i < names.length; i++) if (names[i] !== "data") rest[names[i]] = args[names[i]];
    return rest;
  };
  async function invoke(command, args) {
    const headers = create(null);
    headers[KEY_HEADER] = KEY;
    const data = args !== null && typeof args === "object" ? args.data : undefined;
    let staged;
    if (isBytes(data) && bodyLength(data) > 0) {
      headers["Content-Type"] = "application/octet-stream";
      headers[ARGS_HEADER] = encode(stringify(withoutData(args)));
      staged = stageBytes === null ? null : stageBytes(data);
      if (staged === null)
        throw "command " + toText(command) + " could not be sent: its " + toText(bodyLength(data)) +
          " bytes do not fit in the memory shared with the program";
    } else {
      let sent = args === undefined ? {} : args;
      // No bytes take no room in the shared memory: they go as the empty number array.
      if (isBytes(data)) {
        sent = withoutData(args);
        sent.data = [];
      }
      const text = stringify(sent);
      headers["Content-Type"] = "application/json";
      staged = stageBytes === null ? null : stageBytes(apply(encodeUtf8, utf8, [text]));
      if (staged === null) {
        const inHeader = encode(text);
        if (inHeader.length > HEADER_ARGS_LIMIT)
          throw "command " + toText(command) + " could not be sent: its arguments do not fit in the memory shared with the program";
        headers[ARGS_HEADER] = inHeader;
      }
    }
    if (staged !== null) headers[STAGED_HEADER] = staged;
    const url = "ipc://localhost/" + encode(toText(command));
    const init = create(null);
    init.method = "POST";
    init.headers = headers;
    let response;
    try {
      response = await apply(fetchRequest, window, [url, init]);
    } catch (e) {
      throw "command " + toText(command) + " could not be sent: " + toText((e && e.message) || e);
    }
    const text = await apply(responseText, response, []);
    if (!response.ok) throw text;
    return text === "" ? null : parse(text);
  }

  const convertFileSrc = (path) => "asset://localhost/" + encode(toText(path));
  const resourceDir = () => Promise.resolve(RESOURCE_DIR);

  const define = (name, value) =>
    Object.defineProperty(window, name, {
      value: freeze(value),
      writable: false,
      configurable: false,
      enumerable: false,
    });
  freeze(invoke);
  freeze(convertFileSrc);
  freeze(resourceDir);
  define("__LUMARO__", {
    core: freeze({ invoke, convertFileSrc }),
    invoke,
    path: freeze({ resourceDir }),
  });
  define("__LUMARO_INTERNALS__", { convertFileSrc });
})();
)JS";

constexpr std::string_view kLinkOpener = R"JS((() => {
  "use strict";
  const prefixes = ["http://", "https://", "mailto:", "tel:"];
  function onClick(event) {
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start ? start.closest("a") : null;
    if (!link) return;
    const address = link.href;
    if (!address || link.target !== "_blank" || !prefixes.some((p) => address.startsWith(p))) return;
    event.preventDefault();
    window.__LUMARO__.core.invoke(OPEN_COMMAND, { path: address }).catch(() => {});
  }
  function listen() {
    (document.body || document.documentElement).addEventListener("click", onClick);
  }
  if (document.readyState === "interactive" || document.readyState === "complete") listen();
  else document.addEventListener("DOMContentLoaded", listen);
})();
)JS";

} // namespace

std::string bridge_script(std::string_view run_key, std::string_view resource_dir) {
    std::string script = "(() => {\n  \"use strict\";\n";
    script += "  const KEY = " + js_string(run_key) + ";\n";
    script += "  const KEY_HEADER = " + js_string(kKeyHeader) + ";\n";
    script += "  const ARGS_HEADER = " + js_string(kArgsHeader) + ";\n";
    script += "  const HEADER_ARGS_LIMIT = 65536;\n";
    script += "  const STAGED_HEADER = " + js_string(kStagedHeader) + ";\n";
    script += "  const STAGE_FUNCTION = " + js_string(kStageFunction) + ";\n";
    script += "  const RESOURCE_DIR = " + js_string(resource_dir) + ";\n";
    script += kBridgeBody;
    return script;
}

std::string link_opener_script() {
    std::string script = "const OPEN_COMMAND = " + js_string(kOpenLinkCommand) + ";\n";
    return "{\n" + script + std::string(kLinkOpener) + "}\n";
}

} // namespace lumaro::shell
