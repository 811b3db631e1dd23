import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bufferOf } from "../../audio/testSupport/fakeAudioBuffer";
import { chooseFiles, clickStart, mountConvertView, type Notify } from "./convertViewHarness";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Outside the program the page's own decoder and MP3 writer stand in for the real ones.
vi.mock("../../audio/decode", () => ({
  decodeWithNativeFallback: async () => bufferOf(44100, [0, 0.5]),
}));
vi.mock("../../audio/mp3Export", () => ({
  audioBufferToMp3: async () => new Blob(["page mp3"], { type: "audio/mpeg" }),
}));
const saveBlob = vi.hoisted(() => vi.fn(async () => "downloaded" as const));
vi.mock("../../lib/fileSave", () => ({ saveBlob }));

// The desktop program's commands as the view meets them, with the folder dialog's answer and
// what a transcode writes into a folder given to it.
function installDesktop(options: { folder: string | null; saveError?: string }) {
  const invoke = vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
    switch (command) {
      case "pick_folder":
        return options.folder;
      case "pick_save_path":
        return "/home/u/Downloads/" + (args.defaultName as string);
      case "write_file_at":
        return null;
      case "transcode_audio": {
        const reply = {
          out_path: "/cache/out-" + (args.ext as string),
          ext: "mp3",
          bytes: 3145728,
        };
        if (args.save_dir === undefined) return reply;
        if (options.saveError) return { ...reply, saved_path: null, save_error: options.saveError };
        return { ...reply, saved_path: `${args.save_dir as string}/${args.save_name as string}` };
      }
    }
    throw `unexpected ${command}`;
  });
  window.__LUMARO__ = {
    core: { invoke, convertFileSrc: (path: string) => "asset://localhost" + path },
  };
  const fetched = vi.fn(
    async (_url: string) => new Response(new Blob(["mp3"], { type: "audio/mpeg" })),
  );
  vi.stubGlobal("fetch", fetched);
  return { invoke, fetched };
}

let root: Root;
let host: HTMLElement;
let notify: Notify;

async function settleUntil(done: () => boolean) {
  for (let i = 0; i < 50 && !done(); i++)
    await act(async () => new Promise((r) => setTimeout(r, 0)));
}

async function runBatchOf(names: string[]) {
  await chooseFiles(
    host,
    names.map((name) => new File(["abc"], name, { type: "audio/mpeg" })),
  );
  const select = host.querySelector<HTMLSelectElement>(".convert-view select")!;
  await act(async () => {
    select.value = "mp3_320";
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await clickStart(host);
  await settleUntil(() => notify.mock.calls.some(([text]) => text.startsWith("批量处理完成")));
}

const commands = (invoke: ReturnType<typeof installDesktop>["invoke"]) =>
  invoke.mock.calls.map(([command]) => command);
const notes = () => [...host.querySelectorAll(".convert-row-note")].map((e) => e.textContent);
const rowButtons = () =>
  [...host.querySelectorAll(".convert-row button")].map((b) => b.textContent).join(",");

beforeEach(async () => {
  ({ host, root, notify } = await mountConvertView());
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  delete window.__LUMARO__;
  vi.unstubAllGlobals();
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe("where the view's results go", () => {
  it("with a chosen folder the program writes each result there and no bytes come back", async () => {
    const { invoke, fetched } = installDesktop({ folder: "/home/u/Out" });
    await runBatchOf(["Vows.wav", "开场.ogg"]);
    expect(commands(invoke)).toEqual(["pick_folder", "transcode_audio", "transcode_audio"]);
    // The dialog says what the folder is asked for.
    expect(invoke.mock.calls[0][1]).toEqual({ title: "选择保存转换结果的文件夹" });
    expect(invoke.mock.calls.slice(1).map(([, args]) => [args!.save_dir, args!.save_name])).toEqual(
      [
        ["/home/u/Out", "Vows.mp3"],
        ["/home/u/Out", "开场.mp3"],
      ],
    );
    expect(fetched).not.toHaveBeenCalled();
    expect(notes()).toEqual(["已保存 · 3.00 MB → Vows.mp3", "已保存 · 3.00 MB → 开场.mp3"]);
    expect(rowButtons()).toBe("打开目录,打开目录");
    expect(notify).toHaveBeenLastCalledWith("批量处理完成：成功 2 / 失败 0", "ok");
  });

  it("a folder the program refuses leaves the result at hand for a download", async () => {
    const refused = "保存路径不在本次对话框选择的目录内，已拒绝写入";
    const { invoke, fetched } = installDesktop({ folder: "/home/u/Out", saveError: refused });
    await runBatchOf(["a.wav", "b.wav"]);
    expect(commands(invoke)).not.toContain("write_file_at");
    expect(fetched.mock.calls.map(([url]) => url)).toEqual([
      "asset://localhost/cache/out-wav",
      "asset://localhost/cache/out-wav",
    ]);
    expect(notify).toHaveBeenCalledWith("保存失败：" + refused + "，可点「下载」重试", "err");
    expect(notes()).toEqual(["完成 · 0.00 MB → a.mp3", "完成 · 0.00 MB → b.mp3"]);
    expect(rowButtons()).toBe("下载,下载");
  });

  it("without a folder each result is fetched and saved through its own dialog", async () => {
    const { invoke, fetched } = installDesktop({ folder: null });
    await runBatchOf(["a.wav", "b.wav"]);
    expect(notify).toHaveBeenCalledWith("未选择保存文件夹，转换完成后可逐个「下载」", "warn");
    const transcodes = invoke.mock.calls.filter(([command]) => command === "transcode_audio");
    expect(transcodes.map(([, args]) => "save_dir" in args!)).toEqual([false, false]);
    expect(fetched).toHaveBeenCalledTimes(2);
    expect(commands(invoke).filter((c) => c === "pick_save_path")).toHaveLength(2);
    expect(commands(invoke).filter((c) => c === "write_file_at")).toHaveLength(2);
    expect(notes()).toEqual(["已保存 · 0.00 MB → a.mp3", "已保存 · 0.00 MB → b.mp3"]);
  });

  it("outside the program the page converts and downloads", async () => {
    await runBatchOf(["a.wav", "b.wav"]);
    expect(saveBlob.mock.calls.map((call) => call[0 as never])).toEqual(["a.mp3", "b.mp3"]);
    expect(rowButtons()).toBe("下载,下载");
  });
});
