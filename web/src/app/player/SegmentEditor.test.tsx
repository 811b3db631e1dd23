import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({
  getBuffer: vi.fn(),
  url: vi.fn(async (): Promise<string | null> => "blob:song"),
  contexts: [] as { closed: boolean; sources: { start: unknown[]; stopped: boolean }[] }[],
}));
vi.mock("../../audio/audioEngine", () => ({ audioEngine: { getBuffer: fake.getBuffer } }));
vi.mock("../store/songSources", async (original) => ({
  ...(await original<typeof import("../store/songSources")>()),
  resolveSongUrl: fake.url,
}));

import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { song } from "../store/testSupport/records";
import { SegmentEditor } from "./SegmentEditor";
import { attachRoot } from "../../test/pageRoot";
import { deferred } from "../../test/deferred";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

class FakeContext {
  currentTime = 0;
  state = "running";
  destination = {};
  record = { closed: false, sources: [] as { start: unknown[]; stopped: boolean }[] };
  constructor() {
    fake.contexts.push(this.record);
  }
  async resume() {}
  async close() {
    this.record.closed = true;
    this.state = "closed";
  }
  createBufferSource() {
    const source = { start: [] as unknown[], stopped: false };
    this.record.sources.push(source);
    return {
      connect: () => undefined,
      start: (...args: unknown[]) => source.start.push(...args),
      stop: () => (source.stopped = true),
      onended: null,
      buffer: null,
    };
  }
}

function audioBuffer(seconds: number) {
  const data = new Float32Array(Math.round(seconds * 100)).fill(0.5);
  return {
    duration: seconds,
    numberOfChannels: 1,
    length: data.length,
    getChannelData: () => data,
  };
}

let root: Root;
let host: HTMLElement;
const updateSong = vi.fn(async () => true);
const notify = vi.fn();
const onClose = vi.fn();

function render(target: ReturnType<typeof song>) {
  act(() => root.render(<SegmentEditor song={target} onClose={onClose} />));
}

const button = (label: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === label)!;
const fields = (row: number) =>
  [...host.querySelectorAll(".seg-row")[row].querySelectorAll("input")].map((i) => i.value);

const field = (row: number, index: number) =>
  host.querySelectorAll(".seg-row")[row].querySelectorAll("input")[index];

/** Types `value` into a field and, unless `stay`, moves the focus out of the row. */
function type(row: number, index: number, value: string, stay = false) {
  const input = field(row, index);
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  if (!stay) leaveRow(row, index);
}

function leaveRow(row: number, index: number, to: Element | null = null) {
  act(() => {
    field(row, index).dispatchEvent(
      new FocusEvent("focusout", { bubbles: true, relatedTarget: to }),
    );
  });
}

function key(row: number, index: number, name: string) {
  act(() => {
    field(row, index).dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
  });
}

beforeEach(() => {
  fake.contexts.length = 0;
  fake.getBuffer.mockReset();
  fake.url.mockReset().mockResolvedValue("blob:song");
  updateSong.mockClear();
  notify.mockClear();
  onClose.mockClear();
  vi.stubGlobal("AudioContext", FakeContext);
  useAppStore.setState({ ...initialAppData(), updateSong, notify });
  ({ host, root } = attachRoot());
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.unstubAllGlobals();
});

describe("SegmentEditor", () => {
  it("opens a song without a segment at its whole length and saves null for both", async () => {
    fake.getBuffer.mockResolvedValue(audioBuffer(200));
    render(song("s", "p", 0, { title: "进场", duration_ms: 200_000 }));
    await act(async () => undefined);
    expect(fields(0)).toEqual(["00", "00", "000"]);
    expect(fields(1)).toEqual(["03", "20", "000"]);
    expect(host.querySelector(".seg-length")?.textContent).toBe("区间时长：03:20");
    await act(async () => button("确定").click());
    expect(updateSong).toHaveBeenCalledWith("s", { segment_start_ms: null, segment_end_ms: null });
    expect(onClose).toHaveBeenCalled();
  });

  it("takes typed times, carrying seconds into minutes", async () => {
    fake.getBuffer.mockResolvedValue(audioBuffer(200));
    render(song("s", "p", 0, { duration_ms: 200_000 }));
    await act(async () => undefined);
    type(0, 0, "1");
    type(0, 1, "75");
    expect(fields(0)).toEqual(["02", "15", "000"]);
    type(1, 0, "2");
    type(1, 1, "30");
    await act(async () => button("确定").click());
    expect(updateSong).toHaveBeenCalledWith("s", {
      segment_start_ms: 135_000,
      segment_end_ms: 150_000,
    });
  });

  it("holds a typed end until Enter or leaving the row, and Escape puts it back", async () => {
    fake.getBuffer.mockResolvedValue(audioBuffer(200));
    render(song("s", "p", 0, { duration_ms: 200_000, segment_start_ms: 5_000 }));
    await act(async () => undefined);
    type(1, 1, "2", true);
    expect(fields(1)).toEqual(["03", "2", "000"]);
    type(1, 0, "00", true);
    leaveRow(1, 0, field(1, 1));
    type(1, 1, "20", true);
    expect(fields(1)).toEqual(["00", "20", "000"]);
    expect(host.querySelector(".seg-length")?.textContent).toBe("区间时长：03:15");
    key(1, 1, "Enter");
    expect(fields(1)).toEqual(["00", "20", "000"]);
    expect(host.querySelector(".seg-length")?.textContent).toBe("区间时长：00:15");

    type(1, 1, "45", true);
    key(1, 1, "Escape");
    expect(fields(1)).toEqual(["00", "20", "000"]);
    leaveRow(1, 1);
    await act(async () => button("确定").click());
    expect(updateSong).toHaveBeenCalledWith("s", {
      segment_start_ms: 5_000,
      segment_end_ms: 20_000,
    });
  });

  it("without a source shows the failure texts and still takes typed times", async () => {
    fake.url.mockResolvedValue(null);
    render(song("s", "p", 0, { duration_ms: 60_000 }));
    await act(async () => undefined);
    expect(host.querySelector(".seg-wave")?.textContent).toBe(
      "无法加载波形（该歌曲没有本机音源）仍可手动输入开始/结束时间",
    );
    expect(notify).toHaveBeenCalledWith("无法加载波形：该歌曲没有本机音源，云端也取不到", "err");
    expect(button("试听").disabled).toBe(true);
    type(1, 0, "0");
    type(1, 1, "30");
    expect(fields(1)).toEqual(["00", "30", "010"]);
    type(1, 2, "0");
    await act(async () => button("确定").click());
    expect(updateSong).toHaveBeenCalledWith("s", { segment_start_ms: 0, segment_end_ms: 30_000 });
  });

  it("keeps 确定 disabled for a song of length 0 that cannot be decoded", async () => {
    fake.getBuffer.mockRejectedValue(new Error("undecodable"));
    render(song("s", "p", 0, { duration_ms: 0 }));
    await act(async () => undefined);
    expect(button("确定").disabled).toBe(true);
  });

  it("previews from the start to the end at once on its own context, closed with the editor", async () => {
    fake.getBuffer.mockResolvedValue(audioBuffer(200));
    render(
      song("s", "p", 0, { duration_ms: 200_000, segment_start_ms: 30_000, segment_end_ms: 45_500 }),
    );
    await act(async () => undefined);
    await act(async () => button("试听").click());
    expect(fake.contexts).toHaveLength(1);
    expect(fake.contexts[0].sources[0].start).toEqual([0, 30, 15.5]);
    expect(button("试听").disabled).toBe(true);
    expect(button("停止").disabled).toBe(false);
    act(() => root.unmount());
    expect(fake.contexts[0]).toEqual({
      closed: true,
      sources: [{ start: [0, 30, 15.5], stopped: true }],
    });
    root = createRoot(host);
  });

  it("closing without a preview creates no context", async () => {
    fake.getBuffer.mockResolvedValue(audioBuffer(200));
    render(song("s", "p", 0, { duration_ms: 200_000 }));
    await act(async () => undefined);
    act(() => button("取消").click());
    expect(onClose).toHaveBeenCalled();
    expect(fake.contexts).toHaveLength(0);
  });

  it("reports nothing for a decode that fails after closing", async () => {
    const late = deferred<ReturnType<typeof audioBuffer>>();
    fake.getBuffer.mockReturnValue(late.promise);
    render(song("s", "p", 0, { duration_ms: 200_000 }));
    await act(async () => undefined);
    act(() => root.unmount());
    await act(async () => late.reject(new Error("gone")));
    expect(notify).not.toHaveBeenCalled();
    root = createRoot(host);
  });

  it("drops a decode of the previous song once another is shown", async () => {
    const first = deferred<ReturnType<typeof audioBuffer>>();
    fake.getBuffer.mockReturnValueOnce(first.promise).mockResolvedValueOnce(audioBuffer(100));
    render(song("a", "p", 0, { duration_ms: 200_000 }));
    await act(async () => undefined);
    render(song("b", "p", 0, { duration_ms: 100_000 }));
    await act(async () => undefined);
    await act(async () => first.resolve(audioBuffer(200)));
    expect(fields(1)).toEqual(["01", "40", "000"]);
    expect(host.querySelector(".seg-scale")?.textContent).toBe("00:0001:40");
  });
});
