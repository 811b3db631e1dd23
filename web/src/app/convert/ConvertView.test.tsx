import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chooseFiles, clickStart, mountConvertView, type Notify } from "./convertViewHarness";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Each conversion waits until the test lets it finish, so batches can overlap on purpose.
const pendingConversions = vi.hoisted(() => new Map<string, (ok: boolean) => void>());
const converted = vi.hoisted(() => [] as string[]);
vi.mock("./convertItem", async (original) => ({
  ...(await original<typeof import("./convertItem")>()),
  convertItem: (file: File) => {
    converted.push(file.name);
    return new Promise((resolve, reject) => {
      pendingConversions.set(file.name, (ok) =>
        ok
          ? resolve({ blob: new Blob(["out"], { type: "audio/wav" }), name: file.name + ".wav" })
          : reject(new Error("无法解码")),
      );
    });
  },
}));
const saveBlob = vi.hoisted(() => vi.fn(async () => "downloaded" as const));
vi.mock("../../lib/fileSave", () => ({ saveBlob }));

let root: Root;
let host: HTMLElement;
let notify: Notify;

async function settle() {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

async function choose(names: string[]) {
  await chooseFiles(
    host,
    names.map((name) => new File(["x"], name, { type: "" })),
  );
}

async function start() {
  await clickStart(host);
  await settle();
}

async function finish(name: string, ok = true) {
  pendingConversions.get(name)!(ok);
  pendingConversions.delete(name);
  await settle();
}

const counts = () => host.querySelector(".convert-counts")?.textContent;

beforeEach(async () => {
  ({ host, root, notify } = await mountConvertView());
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  pendingConversions.clear();
  converted.length = 0;
  vi.clearAllMocks();
  vi.restoreAllMocks();
});

describe("ConvertView", () => {
  it("shows the empty card, then warns when nothing is pending", async () => {
    expect(host.querySelector(".convert-empty")).not.toBeNull();
    await start();
    expect(notify).toHaveBeenCalledWith("队列为空", "warn");
    await choose(["cover.png"]);
    expect(notify).toHaveBeenCalledWith("没有可处理的音频文件", "warn");
    expect(counts()).toBe("共 0 · 成功 0 · 失败 0");
  });

  it("a second batch leaves the first one's items alone and each batch reports its own", async () => {
    await choose(["a.mp3", "b.mp3", "c.mp3", "d.mp3"]);
    await start();
    expect(notify).toHaveBeenCalledWith("未选择保存文件夹，转换完成后可逐个「下载」", "warn");
    // Three workers: d waits, still pending, when the user presses start again.
    expect(converted).toEqual(["a.mp3", "b.mp3", "c.mp3"]);
    await choose(["e.mp3"]);
    await start();
    expect(converted).toEqual(["a.mp3", "b.mp3", "c.mp3", "e.mp3"]);
    await finish("e.mp3");
    expect(notify).toHaveBeenLastCalledWith("批量处理完成：成功 1 / 失败 0", "ok");

    await finish("a.mp3", false);
    expect(converted).toEqual(["a.mp3", "b.mp3", "c.mp3", "e.mp3", "d.mp3"]);
    for (const name of ["b.mp3", "c.mp3", "d.mp3"]) await finish(name);
    expect(notify).toHaveBeenLastCalledWith("批量处理完成：成功 3 / 失败 1", "warn");
    expect(converted).toHaveLength(5);
    expect(counts()).toBe("共 5 · 成功 4 · 失败 1");
    expect(saveBlob.mock.calls.map((call) => call[0 as never])).toEqual([
      "e.mp3.wav",
      "b.mp3.wav",
      "c.mp3.wav",
      "d.mp3.wav",
    ]);
    const notes = [...host.querySelectorAll(".convert-row-note")].map((e) => e.textContent);
    expect(notes[0]).toBe("失败：无法解码");
    expect(notes[1]).toBe("完成 · 0.00 MB → b.mp3.wav");
  });

  it("emptying the queue mid-batch keeps the batch going to its closing notice", async () => {
    await choose(["a.mp3", "b.mp3"]);
    await start();
    const clear = [...host.querySelectorAll("button")].find((b) => b.textContent === "清空队列")!;
    await act(async () => clear.click());
    expect(host.querySelector(".convert-empty")).not.toBeNull();
    await finish("a.mp3");
    await finish("b.mp3");
    expect(notify).toHaveBeenLastCalledWith("批量处理完成：成功 2 / 失败 0", "ok");
    expect(counts()).toBe("共 0 · 成功 0 · 失败 0");
  });

  it.each([".convert-queue", ".convert-controls", ".convert-drop"])(
    "files dropped on %s join the queue, and the drop zone lights up while they hover",
    async (target) => {
      await choose(["a.mp3"]);
      const place = host.querySelector(target)!;
      const data = { files: [new File(["x"], "b.wav")] };
      const drag = (type: string) => {
        const event = new Event(type, { bubbles: true, cancelable: true });
        Object.defineProperty(event, "dataTransfer", { value: data });
        place.dispatchEvent(event);
        return event.defaultPrevented;
      };
      await act(async () => expect([drag("dragenter"), drag("dragover")]).toEqual([true, true]));
      expect(host.querySelector(".convert-drop.over")).not.toBeNull();
      await act(async () => expect(drag("drop")).toBe(true));
      expect(host.querySelector(".convert-drop.over")).toBeNull();
      const names = [...host.querySelectorAll(".convert-row-name")].map((e) => e.textContent);
      expect(names).toEqual(["a.mp3", "b.wav"]);
    },
  );
});
