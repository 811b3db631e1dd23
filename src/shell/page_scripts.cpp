/*
 * Builds two page scripts as text, each made of constants generated from C++ values and a fixed
 * JavaScript body that refers to them by name. In the bridge, invoke stages a command's arguments,
 * sends a POST and turns the response into a promise, while readFile gathers a file's pieces in
 * one buffer. The link opener turns clicks on external links into a command sent through the
 * bridge's global. A constant renamed here must be renamed in the body too, as the C++ compiler
 * does not look inside the strings.
 */
#include "shell/page_scripts.h"

#include "app/ipc_request.h"
#include "support/command.h"

namespace lumaro::shell {

namespace {

// Turns text into a JavaScript literal, quotes included, by way of JSON's string syntax. A quote,
// backslash or line break in the value is escaped, so a folder named a"b cannot end the literal
// early and break the whole script.
std::string js_string(std::string_view text) {
    // The replace handler turns bytes that are not valid UTF-8, which a Linux path may contain,
    // into U+FFFD; the default handler would throw.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Continues the function that bridge_script opens and closes it in its last line, so it is not a
// valid script by itself. invoke chains each send behind turn, and turn swallows a failed send so
// that the next command still goes out. Replies are awaited outside the turn: commands leave one
// by one but may be answered in any order. answer throws the body text of a reply without a
// success status, gives null for an empty body and parses other text as JSON.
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
  const reserveRoom =
    typeof window[RESERVE_FUNCTION] === "function" ? window[RESERVE_FUNCTION] : null;
  delete window[RESERVE_FUNCTION];
  const fillRoom = typeof window[FILL_FUNCTION] === "function" ? window[FILL_FUNCTION] : null;
  delete window[FILL_FUNCTION];
  const then = Promise.prototype.then;
  const clock = performance;
  const clockNow = Performance.prototype.now;
  const now = () => apply(clockNow, clock, []);
  const subarray = Uint8Array.prototype.subarray;
  // A message to itself lets the page's other tasks run; unlike a timer, it is not held back
  // while the window is hidden.
  const Channel = MessageChannel;
  const nextTask = () =>
    new Promise((resolve) => {
      const channel = new Channel();
      channel.port1.onmessage = resolve;
      channel.port2.postMessage(null);
    });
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
  // memory (a byte array or a blob's bytes as themselves with the other arguments in a header,
  // anything else as JSON text); small JSON arguments go in the header while no shared memory
  // is there yet. The promise rejects with the shell's error text.
  const withoutData = (args) => {
    const rest = create(null);
    const names = keysOf(args);
    for (let i = 0; i < names.length; i++) if (names[i] !== "data") rest[names[i]] = args[names[i]];
    return rest;
  };
  // Copying several megabytes into the shared memory at once holds the page for tens of
  // milliseconds, and so does reading a whole large file into one new array: a large byte
  // array, and a file (or any blob) at any size, go in pieces, the page answering between.
  const BlobType = Blob;
  const isBlob = (v) => v instanceof BlobType;
  // `ahead` pieces are asked for before the first is staged: each read of a file's slice waits
  // on another process, and waiting for them one after the other costs more than reading.
  async function stageInPieces(command, length, pieceBytes, pieceAt, ahead) {
    const room = reserveRoom === null || fillRoom === null ? null : reserveRoom(length);
    if (room === null) return null;
    const reads = create(null);
    let asked = 0;
    const askNext = () => {
      if (asked >= length) return;
      const read = pieceAt(asked, min(pieceBytes, length - asked));
      // A read past a failed one is never awaited; its failure is not the one to report.
      apply(then, read, [undefined, () => undefined]);
      reads[asked] = read;
      asked += pieceBytes;
    };
    for (let k = 0; k < ahead; k++) askNext();
    for (let at = 0; at < length; at += pieceBytes) {
      const piece = await reads[at];
      delete reads[at];
      askNext();
      if (!fillRoom(room, at, piece))
        throw "command " + toText(command) + " could not be sent: its bytes lost their room while they were staged";
    }
    return room;
  }
  // The page answers once a few milliseconds of pieces have gone in, not after each: a turn of
  // its tasks costs more than copying a piece into memory that is already backed.
  const arrayPieces = (data) => {
    const bytes = isView(data) ? data : new Bytes(data);
    let since = now();
    return async (at, size) => {
      if (at > 0 && now() - since >= STAGE_SLICE_MS) {
        await nextTask();
        since = now();
      }
      return apply(subarray, bytes, [at, at + size]);
    };
  };
  const blobPieces = (command, blob) => async (at, size) => {
    let piece;
    try {
      piece = new Bytes(await blob.slice(at, at + size).arrayBuffer());
    } catch (e) {
      throw "command " + toText(command) + " could not be sent: its data could not be read at byte " +
        toText(at) + ": " + toText((e && e.message) || e);
    }
    if (bodyLength(piece) !== size)
      throw "command " + toText(command) + " could not be sent: its data changed while it was read";
    return piece;
  };

  // Stages the arguments and sends the request; the pending response, in an object so that
  // the turn does not wait for it.
  async function send(command, args) {
    const headers = create(null);
    headers[KEY_HEADER] = KEY;
    const data = args !== null && typeof args === "object" ? args.data : undefined;
    let staged;
    const fromBlob = isBlob(data);
    const length = fromBlob ? data.size : isBytes(data) ? bodyLength(data) : 0;
    if (length > 0) {
      headers["Content-Type"] = "application/octet-stream";
      headers[ARGS_HEADER] = encode(stringify(withoutData(args)));
      if (fromBlob)
        staged = await stageInPieces(
          command, length, READ_PIECE_BYTES, blobPieces(command, data), READS_AHEAD);
      else if (length <= STAGE_PIECE_BYTES) staged = stageBytes === null ? null : stageBytes(data);
      else staged = await stageInPieces(command, length, STAGE_PIECE_BYTES, arrayPieces(data), 1);
      if (staged === null)
        throw "command " + toText(command) + " could not be sent: its " + toText(length) +
          " bytes do not fit in the memory shared with the program";
    } else {
      let sent = args === undefined ? {} : args;
      // No bytes take no room in the shared memory: they go as the empty number array.
      if (isBytes(data) || fromBlob) {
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
    const sending = create(null);
    sending.response = apply(fetchRequest, window, [url, init]);
    return sending;
  }

  async function answer(command, sending) {
    let response;
    try {
      response = await sending.response;
    } catch (e) {
      throw "command " + toText(command) + " could not be sent: " + toText((e && e.message) || e);
    }
    const text = await apply(responseText, response, []);
    if (!response.ok) throw text;
    return text === "" ? null : parse(text);
  }

  // The program claims uploads in the order their requests arrive, which must be the order
  // they were staged: each request is staged and sent in its turn, one after the other, and an
  // upload staged in pieces keeps the turn until its request has left.
  let turn = Promise.resolve();
  const nothing = () => undefined;
  function invoke(command, args) {
    const sending = apply(then, turn, [() => send(command, args)]);
    turn = apply(then, sending, [nothing, nothing]);
    return apply(then, sending, [(s) => answer(command, s)]);
  }

  const convertFileSrc = (path) => "asset://localhost/" + encode(toText(path));

  // File reads: the program copies the bytes into memory shared with the web process, and the
  // module's function copies them from there into the page's buffer and frees their room, so
  // they never come through the scheme's stream, which the engine pulls 8 KiB at a time. Large
  // reads come in pieces into one buffer. Without that memory, a full one for too long, or a
  // reply revoked before it was collected, the bytes come through the scheme as a fetch's do.
  const collectReply =
    typeof window[COLLECT_FUNCTION] === "function" ? window[COLLECT_FUNCTION] : null;
  delete window[COLLECT_FUNCTION];
  const Bytes = Uint8Array;
  const setBytes = Uint8Array.prototype.set;
  const responseBuffer = Response.prototype.arrayBuffer;
  const statusGetter = getOwn(Response.prototype, "status").get;
  const setTimer = window.setTimeout;
  const isWhole = Number.isSafeInteger;
  const min = Math.min;
  const wait = (ms) => new Promise((resolve) => apply(setTimer, window, [resolve, ms]));

  // Sends one read; its status and text, or its bytes when `asBytes`.
  async function request(url, range, inRegion, asBytes) {
    const headers = create(null);
    if (range !== null) headers.Range = range;
    if (inRegion) {
      headers[KEY_HEADER] = KEY;
      headers[REPLY_HEADER] = "1";
    }
    const init = create(null);
    init.headers = headers;
    const response = await apply(fetchRequest, window, [url, init]);
    const status = apply(statusGetter, response, []);
    const ok = status >= 200 && status < 300;
    const body = ok && asBytes
      ? new Bytes(await apply(responseBuffer, response, []))
      : await apply(responseText, response, []);
    return { status, ok, body };
  }

  const rangeOf = (first, last) =>
    "bytes=" + toText(first) + "-" + (last === null ? "" : toText(last));

  // Bytes [first, last] (to the end when last is null, the whole file when first is null)
  // through the scheme; rejects with the scheme's text.
  async function readThroughScheme(url, first, last) {
    const answer = await request(url, first === null ? null : rangeOf(first, last), false, true);
    if (!answer.ok) throw answer.body;
    return answer.body;
  }

  // The bytes of the file at an asset address: [offset, offset + length), the rest of the file
  // from offset, or all of it. Rejects with the scheme's text, as a fetch of it would fail.
  async function readAsset(url, offset, length) {
    const from = offset === undefined ? 0 : offset;
    if (!isWhole(from) || from < 0 || (length !== undefined && (!isWhole(length) || length < 0)))
      throw "a read needs a whole, non-negative offset and length";
    if (length === 0) return new Bytes(0);
    const whole = offset === undefined && length === undefined;
    let bytes = null;
    let total = 0;
    let at = 0; // bytes of the result read so far
    let busy = 0;
    for (;;) {
      const first = whole && bytes === null ? null : from + at;
      const last =
        bytes !== null ? from + bytes.length - 1 : length === undefined ? null : from + length - 1;
      const range = first === null ? null : rangeOf(first, last);
      const answer = collectReply === null ? { status: 501 } : await request(url, range, true, false);
      if (answer.status === 503 && busy < BUSY_TRIES) {
        busy++;
        await wait(BUSY_WAIT_MS);
        continue;
      }
      if (answer.status === 501 || answer.status === 503) {
        const rest = await readThroughScheme(url, first, last);
        if (bytes === null) return rest;
        if (rest.length !== bytes.length - at) throw "the file changed while it was read";
        apply(setBytes, bytes, [rest, at]);
        return bytes;
      }
      if (answer.status !== 200) throw answer.body;
      busy = 0;
      const place = parse(answer.body);
      if (bytes === null) {
        total = place.total;
        bytes = new Bytes(length === undefined ? total - from : min(length, total - from));
      } else if (whole && place.total !== total) {
        throw "the file changed while it was read";
      }
      if (place.length === 0 || place.length > bytes.length - at) {
        if (at === bytes.length) return bytes;
        throw "the file changed while it was read";
      }
      if (collectReply(place.token, bytes, at) !== place.length) {
        // Revoked before it was collected: this piece comes through the scheme.
        const piece = await readThroughScheme(url, from + at, from + at + place.length - 1);
        if (piece.length !== place.length) throw "the file changed while it was read";
        apply(setBytes, bytes, [piece, at]);
      }
      at += place.length;
      if (at === bytes.length) return bytes;
    }
  }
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
  const readFile = (path, offset, length) => readAsset(convertFileSrc(path), offset, length);
  freeze(readAsset);
  freeze(readFile);
  freeze(resourceDir);
  define("__LUMARO__", {
    core: freeze({ invoke, convertFileSrc, readFile }),
    invoke,
    path: freeze({ resourceDir }),
  });
  define("__LUMARO_INTERNALS__", { convertFileSrc, readAsset });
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

// Both values are written into the source, so a new key needs a newly built script. The script
// must run before page code and once per window: it takes the shared-memory functions off window,
// and its globals cannot be redefined, so a second run would throw.
std::string bridge_script(std::string_view run_key, std::string_view resource_dir) {
    // The directive counts only as the first statement of the function, so nothing may be inserted
    // before it. The constants below are local to this function, which keeps the key out of the
    // page's global scope.
    std::string script = "(() => {\n  \"use strict\";\n";
    // Sent with commands and with reads that ask for a reply in shared memory. A plain read
    // through the asset scheme does not carry it.
    script += "  const KEY = " + js_string(run_key) + ";\n";
    script += "  const KEY_HEADER = " + js_string(kKeyHeader) + ";\n";
    // This header has two uses. With a non-empty byte array or blob as data it holds the other
    // arguments: {data: bytes, name: "a"} sends the encoded {"name":"a"}. Without shared memory it
    // holds the whole JSON text. The content type tells the two apart.
    script += "  const ARGS_HEADER = " + js_string(kArgsHeader) + ";\n";
    // Measured after percent-encoding, in characters: {} counts 6 as %7B%7D, and a character of
    // three UTF-8 bytes counts 9. Longer arguments are refused with an error instead of being
    // sent. The limit applies to JSON arguments that could not be staged.
    script += "  const HEADER_ARGS_LIMIT = 65536;\n";
    // Carries the value that names the staged upload. It is left out when the arguments travel in
    // the header, and read_body then yields no bytes.
    script += "  const STAGED_HEADER = " + js_string(kStagedHeader) + ";\n";
    // Must be the name under which the function was put on window. If none is there, small JSON
    // arguments fall back to the header, but a non-empty byte array is refused.
    script += "  const STAGE_FUNCTION = " + js_string(kStageFunction) + ";\n";
    // Staging in pieces needs both this function and the fill one. If either is missing, or no
    // room can be reserved, the command fails; there is no fallback to a single copy.
    script += "  const RESERVE_FUNCTION = " + js_string(kReserveFunction) + ";\n";
    script += "  const FILL_FUNCTION = " + js_string(kFillFunction) + ";\n";
    // A byte array up to this size is staged in one call, a larger one in pieces. An array of
    // 2,500,000 bytes goes in at offsets 0, 1048576 and 2097152, the last piece being 402,848
    // bytes.
    script += "  const STAGE_PIECE_BYTES = 1048576;\n";
    // The time is checked before each array piece except the first. Once 8 ms have passed since
    // the last pause, the page's other tasks get a turn and the measurement starts again.
    script += "  const STAGE_SLICE_MS = 8;\n";
    // Piece size for blobs, which go in pieces even when small. A blob of 600,000 bytes is read at
    // 0, 262144 and 524288, the last piece being 75,712 bytes; a piece of any other length than
    // asked for means the data changed and fails the command.
    script += "  const READ_PIECE_BYTES = 262144;\n";
    // Four reads start at once and each piece that arrives starts one more, so up to 1 MiB of blob
    // data is on its way at a time. Pieces are still awaited and filled in order of offset. Arrays
    // use 1 instead, since their pieces are only views and the pause has to fall between copies.
    script += "  const READS_AHEAD = 4;\n";
    // Without this function readAsset skips the shared-memory request, acts as if it had been
    // answered 501 and reads through the scheme.
    script += "  const COLLECT_FUNCTION = " + js_string(kCollectFunction) + ";\n";
    // Asks for a reply that describes where the bytes lie instead of the bytes themselves. Each
    // further request covers what is left: reading from offset 100 of a 1000-byte file makes a
    // buffer of 900, and after a first piece of 400 the range is bytes=500-999.
    script += "  const REPLY_HEADER = " + js_string(kReplyHeader) + ";\n";
    // Counts 503 answers in a row; a piece that arrives resets the count. After 50 waits of 20 ms,
    // at least one second, the next 503 sends the rest of the read through the scheme.
    script += "  const BUSY_TRIES = 50;\n";
    script += "  const BUSY_WAIT_MS = 20;\n";
    // resourceDir answers with this value in a resolved promise, so asking for it sends no
    // request.
    script += "  const RESOURCE_DIR = " + js_string(resource_dir) + ";\n";
    // The body has to come after the constants: it reads the function names while it runs, and a
    // const cannot be read before its declaration has been executed.
    script += kBridgeBody;
    return script;
}

std::string link_opener_script() {
    // The semicolon is needed: the body starts with a parenthesis, and without it JavaScript would
    // try to call the string as a function.
    std::string script = "const OPEN_COMMAND = " + js_string(kOpenLinkCommand) + ";\n";
    // The braces confine OPEN_COMMAND to a block. At the top level the const would be visible to
    // page scripts, and a second run in the same window would fail as a redeclaration.
    return "{\n" + script + std::string(kLinkOpener) + "}\n";
}

} // namespace lumaro::shell
