import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { saveBlob, saveBlobOutcome, savedNotice, saveText, type SaveResult } from "./fileSave";
import { BROWSER_URL_LIFETIME_MS, startBrowserDownload } from "./browserDownload";
import { SHELL_DOWNLOAD_EVENT } from "./shellDownloads";

interface Download {
  name: string;
  blob: Blob;
}

let downloads: Download[];
let blobsByUrl: Map<string, Blob>;
let revoked: string[];

beforeEach(() => {
  downloads = [];
  blobsByUrl = new Map();
  revoked = [];
  let next = 0;
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    const url = `blob:test/${next++}`;
    blobsByUrl.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => void revoked.push(url));
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    expect(this.isConnected).toBe(true);
    downloads.push({ name: this.download, blob: blobsByUrl.get(this.href)! });
  });
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  delete window.__LUMARO__;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

type Reply = { value: unknown } | { error: string };

function installBridge(pick: Reply, write: Reply = { value: null }) {
  const invoke = vi.fn(async (command: string, _args?: Record<string, unknown>) => {
    const reply = command === "pick_save_path" ? pick : write;
    if ("error" in reply) throw reply.error;
    return reply.value;
  });
  window.__LUMARO__ = { core: { invoke } };
  return invoke;
}

describe("saveBlob", () => {
  const cases: {
    what: string;
    pick?: Reply;
    write?: Reply;
    result: SaveResult;
    wrote: boolean;
    downloaded: boolean;
  }[] = [
    { what: "no bridge", result: "downloaded", wrote: false, downloaded: true },
    {
      what: "chosen path, write ok",
      pick: { value: "/home/u/a.zip" },
      result: "saved",
      wrote: true,
      downloaded: false,
    },
    {
      what: "dialog closed (null)",
      pick: { value: null },
      result: "canceled",
      wrote: false,
      downloaded: false,
    },
    {
      what: "dialog closed (empty)",
      pick: { value: "" },
      result: "canceled",
      wrote: false,
      downloaded: false,
    },
    {
      what: "dialog fails",
      pick: { error: "no display" },
      result: "downloaded",
      wrote: false,
      downloaded: true,
    },
    {
      what: "write refused",
      pick: { value: "/etc/a.zip" },
      write: { error: "保存路径未经授权" },
      result: "downloaded",
      wrote: true,
      downloaded: true,
    },
  ];

  it.each(cases)("$what -> $result", async ({ pick, write, result, wrote, downloaded }) => {
    const invoke = pick ? installBridge(pick, write) : null;
    const blob = new Blob(["abc"], { type: "application/zip" });
    expect(await saveBlob("a/b:c.zip", blob, ["zip"])).toBe(result);
    const writes = invoke?.mock.calls.filter(([c]) => c === "write_file_at") ?? [];
    expect(writes.length).toBe(wrote ? 1 : 0);
    if (wrote) {
      // The write gets the path unchanged and the Blob's bytes.
      expect(writes[0][1]).toEqual({
        path: (pick as { value: string }).value,
        data: new Uint8Array([0x61, 0x62, 0x63]),
      });
    }
    expect(downloads).toEqual(downloaded ? [{ name: "a_b_c.zip", blob }] : []);
  });

  it("asks the dialog with a cleaned name and the filter only when extensions are given", async () => {
    const invoke = installBridge({ value: null });
    await saveBlob("档期表-2026/12/16.csv", new Blob([]), ["csv"]);
    await saveBlob("../Music2/evil.m3u", new Blob([]), []);
    await saveBlob("y\u0000z\n", new Blob([]));
    expect(invoke.mock.calls).toEqual([
      [
        "pick_save_path",
        { defaultName: "档期表-2026_12_16.csv", filterName: "文件类型", filterExts: ["csv"] },
      ],
      ["pick_save_path", { defaultName: ".._Music2_evil.m3u", filterName: null, filterExts: null }],
      ["pick_save_path", { defaultName: "yz", filterName: null, filterExts: null }],
    ]);
  });

  it("cleans all nine unsafe characters and drops control characters for the download", async () => {
    await saveBlob('a\\b/c:d*e?f"g<h>i|j\u0000\u001f\u007f.txt', new Blob(["x"]));
    expect(downloads[0].name).toBe("a_b_c_d_e_f_g_h_i_j.txt");
  });

  it("tells where the file went when the write was refused after the dialog", async () => {
    installBridge({ value: "/home/host/Music/歌单" }, { error: "保存路径是一个已存在的目录" });
    const outcome = await saveBlobOutcome("歌单.m3u", new Blob(["x"]), ["m3u"]);
    expect(outcome).toEqual({ answer: "downloaded", failure: "保存路径是一个已存在的目录" });
    expect(downloads.map((d) => d.name)).toEqual(["歌单.m3u"]);
    expect(savedNotice(outcome, "歌单.m3u", "已导出 m3u（3 首）")).toEqual({
      text: "未能保存到所选位置（保存路径是一个已存在的目录），已改为下载到「下载」文件夹：歌单.m3u",
      kind: "warn",
    });
  });

  it("gives the caller's notice when the file went where it was meant to", async () => {
    installBridge({ value: "/home/host/歌单.m3u" });
    const saved = await saveBlobOutcome("歌单.m3u", new Blob(["x"]));
    expect(savedNotice(saved, "歌单.m3u", "已导出 m3u（3 首）")).toEqual({
      text: "已导出 m3u（3 首）",
      kind: "ok",
    });
    delete window.__LUMARO__;
    const downloaded = await saveBlobOutcome("歌单.m3u", new Blob(["x"]));
    expect(downloaded).toEqual({ answer: "downloaded", failure: null });
  });
});

describe("saveText", () => {
  it("encodes UTF-8 without adding a byte-order mark, and keeps one the caller wrote", async () => {
    await saveText("a.m3u", "é");
    await saveText("b.m3u", "\uFEFFok");
    const bytes = await Promise.all(
      downloads.map(async (d) => [...new Uint8Array(await d.blob.arrayBuffer())]),
    );
    expect(bytes).toEqual([
      [0xc3, 0xa9],
      [0xef, 0xbb, 0xbf, 0x6f, 0x6b],
    ]);
    expect(downloads[0].blob.type).toBe("text/plain;charset=utf-8");
  });
});

describe("object URL lifetime", () => {
  it("a browser releases the URL after ten seconds", () => {
    vi.useFakeTimers();
    startBrowserDownload(new Blob(["x"]), "a.txt", false);
    vi.advanceTimersByTime(BROWSER_URL_LIFETIME_MS - 1);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(["blob:test/0"]);
  });

  it("the desktop program's URL stays until the shell reports that download done", () => {
    vi.useFakeTimers();
    startBrowserDownload(new Blob(["x"]), "a.txt", true);
    vi.advanceTimersByTime(BROWSER_URL_LIFETIME_MS * 3);
    const report = (detail: unknown) =>
      window.dispatchEvent(new CustomEvent(SHELL_DOWNLOAD_EVENT, { detail }));
    report({ url: "blob:test/other", state: "saved", path: "/d/a.txt" });
    report({ url: "blob:test/0", state: "started" });
    expect(revoked).toEqual([]);
    report({ url: "blob:test/0", state: "saved", path: "/d/a.txt" });
    report({ url: "blob:test/0", state: "saved", path: "/d/a.txt" });
    expect(revoked).toEqual(["blob:test/0"]);
  });
});
