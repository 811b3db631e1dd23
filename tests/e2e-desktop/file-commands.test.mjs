// The file commands in the real program: a GTK save dialog answered by typing, the writes it
// approves, and revealing a file through a stand-in file manager on a private session bus.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";
import { privateBus, startPrinting } from "./support/bus.mjs";
import {
  answerDialog,
  answerNextDialog,
  eventually,
  visibleWindows,
} from "./support/dialogWindow.mjs";
import { buildDir, freshDirs, launch } from "./support/webdriver.mjs";

/** Invokes a dialog command from the page and answers the dialog it opens. */
function answerCommandDialog(command, args, answer) {
  return answerDialog(() => app.session.invoke(command, args), answer);
}

let app;
let bus;
let fileManager;
const dirs = freshDirs("lumaro-files");
const downloads = join(dirs.home, "Downloads");
const shownFile = join(dirs.root, "shown.txt");

before(async () => {
  mkdirSync(downloads);
  mkdirSync(join(dirs.root, "Music/Live"), { recursive: true });
  mkdirSync(join(dirs.root, "Music2"));
  bus = await privateBus(dirs.root);
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address };
  const standIn = startPrinting(
    join(buildDir, "src/platform/file_manager_stand_in"),
    [shownFile],
    env,
  );
  fileManager = standIn.child;
  assert.equal(await standIn.line, "ready");
  app = await launch({ dirs, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
});

after(async () => {
  await app?.close();
  fileManager?.kill();
  bus?.child.kill();
});

test("a typed answer to the save dialog approves its folder for writes", async () => {
  const chosen = await answerCommandDialog(
    "pick_save_path",
    { defaultName: "婚礼.mp3", filterName: "MP3 音频", filterExts: ["mp3"] },
    { type: join(dirs.root, "Music/song") },
  );
  // The filter's extension is added to a name typed without one.
  const song = join(dirs.root, "Music/song.mp3");
  assert.deepEqual(chosen, { ok: true, value: song });

  const write = (path, data) =>
    app.session.invoke("write_file_at", { path, data });
  assert.deepEqual(await write(song, [104, 105]), { ok: true, value: null });
  assert.equal(readFileSync(song, "utf8"), "hi");
  assert.deepEqual(
    await write(join(dirs.root, "Music/Live/b.txt"), [111, 107]),
    {
      ok: true,
      value: null,
    },
  );
  assert.equal(readFileSync(join(dirs.root, "Music/Live/b.txt"), "utf8"), "ok");

  // Byte arrays of every shape the page sends travel as raw bodies and arrive whole.
  const pattern = (size) =>
    Uint8Array.from({ length: size }, (_, i) => (i * 131 + 7) & 255);
  const shapes = await app.session.executeAsync(
    `
    const [dir, size] = arguments;
    const inv = window.__LUMARO__.core.invoke;
    const big = Uint8Array.from({ length: size }, (_, i) => (i * 131 + 7) & 255);
    const cases = [
      ["part-of-a-buffer.bin", big.subarray(1000, 5000)],
      ["whole-buffer.bin", big.buffer.slice(0, 300)],
      ["empty.bin", new Uint8Array(0)],
      ["large.bin", big],
    ];
    const write = ([name, data]) =>
      inv("write_file_at", { path: dir + "/" + name, data }).then(() => "written", (e) => e);
    Promise.all(cases.map(write)).then(done);`,
    [join(dirs.root, "Music"), 3 * 1024 * 1024 + 5],
  );
  assert.deepEqual(shapes, ["written", "written", "written", "written"]);
  const large = pattern(3 * 1024 * 1024 + 5);
  const expected = {
    "part-of-a-buffer.bin": large.subarray(1000, 5000),
    "whole-buffer.bin": large.subarray(0, 300),
    "empty.bin": new Uint8Array(0),
    "large.bin": large,
  };
  for (const [name, bytes] of Object.entries(expected))
    assert.ok(
      Buffer.from(bytes).equals(readFileSync(join(dirs.root, "Music", name))),
      name,
    );

  // Large arrays, alone and several at once, fill and wrap the memory shared with the web
  // process, or pass it by (larger than it, or while it is full), and arrive whole each time.
  const mib = 1024 * 1024;
  const rounds = [
    [["a.bin", 10 * mib]],
    [
      ["b.bin", 12 * mib],
      ["c.bin", 12 * mib],
      ["d.bin", 12 * mib],
    ],
    [["e.bin", 40 * mib]],
    [["f.bin", 10 * mib]],
    [["g.bin", 10 * mib]],
    [
      ["h.bin", 10 * mib],
      ["i.bin", 1],
    ],
  ];
  for (const round of rounds) {
    const written = await app.session.executeAsync(
      `
      const [dir, round] = arguments;
      const inv = window.__LUMARO__.core.invoke;
      const fill = (name, size) => {
        const seed = name.charCodeAt(0);
        const bytes = new Uint8Array(size);
        for (let i = 0; i < size; i++) bytes[i] = (i * 131 + seed) & 255;
        return bytes;
      };
      Promise.all(
        round.map(([name, size]) =>
          inv("write_file_at", { path: dir + "/" + name, data: fill(name, size) }).then(
            () => "written",
            (e) => e,
          ),
        ),
      ).then(done);`,
      [join(dirs.root, "Music"), round],
    );
    assert.deepEqual(
      written,
      round.map(() => "written"),
    );
    for (const [name, size] of round) {
      const seed = name.charCodeAt(0);
      const bytes = readFileSync(join(dirs.root, "Music", name));
      assert.equal(bytes.length, size, name);
      const wrong = bytes.findIndex((b, i) => b !== ((i * 131 + seed) & 255));
      assert.equal(wrong, -1, `${name} differs at byte ${wrong}`);
    }
  }

  const refused = await write(join(dirs.root, "Music2/c.txt"), [1]);
  assert.deepEqual(refused, {
    ok: false,
    error: "保存路径不在本次对话框选择的目录内，已拒绝写入",
    type: "string",
  });
  assert.equal(existsSync(join(dirs.root, "Music2/c.txt")), false);
});

test("a save dialog of a kind not chosen yet, without a Documents folder, opens in Downloads, and a cancelled one replies null", async () => {
  const typedName = await answerCommandDialog(
    "pick_save_path",
    { defaultName: "notes.txt", filterName: "文本", filterExts: ["txt", "md"] },
    { type: "plan" },
  );
  assert.deepEqual(typedName, { ok: true, value: join(downloads, "plan.txt") });

  const cancelled = await answerCommandDialog(
    "pick_save_path",
    { defaultName: "x.mp3" },
    {},
  );
  assert.deepEqual(cancelled, { ok: true, value: null });
});

test("the suggested name carries the filter's extension, in the folder of the last MP3", async () => {
  const kept = await answerCommandDialog(
    "pick_save_path",
    { defaultName: "婚礼", filterName: "MP3 音频", filterExts: ["mp3"] },
    { keys: ["Return"] },
  );
  // The first test saved an MP3 into Music: that is where the next one is offered.
  assert.deepEqual(kept, {
    ok: true,
    value: join(dirs.root, "Music", "婚礼.mp3"),
  });
});

test("a typed name whose extended form exists is replaced only when the user agrees", async () => {
  const song = join(dirs.root, "Music/song.mp3");
  writeFileSync(song, "old take");
  const ask = {
    defaultName: "婚礼.mp3",
    filterName: "MP3 音频",
    filterExts: ["mp3"],
  };
  const typed = { type: join(dirs.root, "Music/song") };

  // Declined: the save dialog comes back, and cancelling it replies null.
  const seen = new Set(visibleWindows());
  const declined = app.session.invoke("pick_save_path", ask);
  await answerNextDialog(typed, seen);
  await answerNextDialog({ keys: ["Escape"] }, seen);
  await answerNextDialog({}, seen);
  assert.deepEqual(await declined, { ok: true, value: null });

  // Agreed: the extended name is the answer.
  const agreed = app.session.invoke("pick_save_path", ask);
  await answerNextDialog(typed, seen);
  await answerNextDialog({ keys: ["alt+r"] }, seen);
  assert.deepEqual(await agreed, { ok: true, value: song });
  assert.equal(readFileSync(song, "utf8"), "old take");
});

test("reveal_in_finder reaches the file manager on the session bus", async () => {
  const file = join(dirs.root, "Music/to reveal.mp3");
  writeFileSync(file, "x");
  assert.deepEqual(
    await app.session.invoke("reveal_in_finder", { path: file }),
    {
      ok: true,
      value: null,
    },
  );
  const shown = await eventually(
    () => existsSync(shownFile) && readFileSync(shownFile, "utf8"),
    "the ShowItems call",
  );
  assert.equal(shown, `${pathToFileURL(file).href}\n`);

  const missing = await app.session.invoke("reveal_in_finder", {
    path: `${file}.gone`,
  });
  assert.deepEqual(missing, { ok: false, error: "文件不存在", type: "string" });
});
