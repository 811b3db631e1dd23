import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { song } from "../store/testSupport/records";
import { gainText } from "./songSettingsRules";
import { SongSettingsDialog } from "./SongSettingsDialog";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
const updateSong = vi.fn(async () => true);
const onClose = vi.fn();
const stored = song("s", "p", 0, {
  title: "进场曲",
  artist: "乐队",
  album: "精选",
  duration_ms: 185_000,
  fade_in_ms: 3000,
  segment_start_ms: 1000,
  segment_end_ms: 9000,
  linked_script_id: "sc1",
});

async function open(locked = false) {
  useAppStore.setState({ ...initialAppData(), updateSong, locked });
  await act(async () => root.render(<SongSettingsDialog song={stored} onClose={onClose} />));
}

function typeInto(index: number, value: string) {
  const input = host.querySelectorAll<HTMLInputElement>("input:not([type])")[index];
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const button = (label: string) =>
  [...host.querySelectorAll("button")].find((b) => b.textContent === label)!;

beforeEach(() => {
  updateSong.mockClear();
  onClose.mockClear();
  ({ host, root } = attachRoot());
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("SongSettingsDialog", () => {
  it.each([
    [2.5, "+2.5 dB"],
    [0, "0.0 dB"],
    [-12, "-12.0 dB"],
  ])("gain %d reads %s", (db, text) => {
    expect(gainText(db)).toBe(text);
  });

  it("shows the whole length and the fades as minutes and seconds", async () => {
    await open();
    expect(host.querySelector(".ss-sub")?.textContent).toBe("全曲 03:05");
    const labels = [...host.querySelectorAll(".ss-slider span")].map((s) => s.textContent);
    expect(labels).toEqual(["淡入 00:03", "淡出 00:00", "0.0 dB"]);
  });

  it.each([
    ["an emptied title keeps the stored one", 0, "", { title: "进场曲" }],
    ["a title is saved trimmed", 0, "  开场曲 ", { title: "开场曲" }],
    ["an emptied artist is saved as null", 1, "", { artist: null }],
    ["an album keeps its blanks", 2, " 新专辑 ", { album: " 新专辑 " }],
  ])("%s", async (_, field, value, expected) => {
    await open();
    typeInto(field, value);
    await act(async () => button("保存设置").click());
    expect(updateSong).toHaveBeenCalledWith("s", {
      title: "进场曲",
      artist: "乐队",
      album: "精选",
      fade_in_ms: 3000,
      fade_out_ms: 0,
      segment_start_ms: 1000,
      segment_end_ms: 9000,
      play_mode: "sequence",
      gain_db: 0,
      linked_script_id: "sc1",
      ...expected,
    });
    expect(onClose).toHaveBeenCalled();
  });

  it("saves the chosen play mode", async () => {
    await open();
    act(() => button("播放后停止").click());
    expect(button("播放后停止").className).toContain("primary");
    await act(async () => button("保存设置").click());
    expect(updateSong).toHaveBeenCalledWith(
      "s",
      expect.objectContaining({ play_mode: "stop_after" }),
    );
  });

  it("while locked disables the metadata fields and saving", async () => {
    await open(true);
    const fields = [...host.querySelectorAll<HTMLInputElement>("input:not([type])")];
    expect(fields.map((f) => f.disabled)).toEqual([true, true, true]);
    expect(button("保存设置").disabled).toBe(true);
    expect(button("单曲循环").disabled).toBe(false);
  });
});
