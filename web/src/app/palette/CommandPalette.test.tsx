import "fake-indexeddb/auto";
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Song } from "../../data/records";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { song } from "../store/testSupport/records";
import { weddingEvent } from "../schedule/testSupport/events";
import { CommandPalette } from "./CommandPalette";
import { attachRoot } from "../../test/pageRoot";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const pristine = useAppStore.getState();
let root: Root;
let host: HTMLElement;
let onClose: ReturnType<typeof vi.fn<() => void>>;
let playSong: ReturnType<typeof vi.fn<(song: Song) => Promise<void>>>;

async function render(open: boolean) {
  await act(async () => root.render(<CommandPalette open={open} onClose={onClose} />));
}

function input(): HTMLInputElement {
  return host.querySelector(".palette-input")!;
}

async function type(value: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input(), value);
    input().dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function key(name: string) {
  await act(async () => {
    input().dispatchEvent(
      new KeyboardEvent("keydown", { key: name, bubbles: true, cancelable: true }),
    );
  });
}

function rows(): string[] {
  return [...host.querySelectorAll(".palette-title")].map((r) => r.textContent!);
}

function selectedTitle(): string | undefined {
  return host.querySelector(".palette-row.selected .palette-title")?.textContent ?? undefined;
}

beforeEach(async () => {
  Element.prototype.scrollIntoView = () => undefined;
  playSong = vi.fn<(song: Song) => Promise<void>>(async () => undefined);
  useAppStore.setState({
    ...pristine,
    ...initialAppData(),
    logged: true,
    view: "music",
    activePlaylistId: "p1",
    songs: [song("s1", "p2", 0, { title: "Wedding March" })],
    events: [weddingEvent("e1", { title: "陈林婚礼", groom_name: "陈一鸣" })],
    playSong,
    setActivePlaylist: (id) => useAppStore.setState({ activePlaylistId: id }),
  });
  onClose = vi.fn<() => void>();
  ({ host, root } = attachRoot());
  await render(true);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

describe("CommandPalette", () => {
  it("opens a booking found by the groom's name with Enter and closes", async () => {
    await type("陈一鸣");
    expect(rows()).toEqual(["陈林婚礼"]);
    await key("Enter");
    expect(useAppStore.getState()).toMatchObject({ view: "event", activeEventId: "e1" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("makes a song's playlist active and plays it", async () => {
    await type("wedding");
    await key("Enter");
    expect(useAppStore.getState().activePlaylistId).toBe("p2");
    expect(playSong).toHaveBeenCalledWith(expect.objectContaining({ id: "s1" }));
  });

  it("moves the selection within the list and goes to a page", async () => {
    expect(selectedTitle()).toBe("音乐播放");
    await key("ArrowUp");
    expect(selectedTitle()).toBe("音乐播放");
    await key("ArrowDown");
    await key("ArrowDown");
    expect(selectedTitle()).toBe("档期管理");
    await key("Enter");
    expect(useAppStore.getState().view).toBe("schedule");
  });

  it("shows the empty text for no match, where Enter does nothing", async () => {
    await type("无此内容");
    expect(host.querySelector(".palette-empty")?.textContent).toBe("没有匹配「无此内容」的结果");
    await key("Enter");
    expect(onClose).not.toHaveBeenCalled();
    expect(useAppStore.getState().view).toBe("music");
  });

  it("closes on Escape and on a press on the backdrop, not on the card", async () => {
    const press = (selector: string) =>
      act(async () => {
        host.querySelector(selector)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      });
    await key("Escape");
    await press(".palette-card");
    expect(onClose).toHaveBeenCalledTimes(1);
    await press(".palette-backdrop");
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("stays open when a press in the card ends as a click on the backdrop", async () => {
    await act(async () => {
      host
        .querySelector(".palette-input")!
        .dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      host.querySelector<HTMLElement>(".palette-backdrop")!.click();
    });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("starts empty with the first entry selected when opened again", async () => {
    await type("设置");
    await key("ArrowDown");
    await render(false);
    expect(host.querySelector(".palette-card")).toBeNull();
    await render(true);
    expect(input().value).toBe("");
    expect(selectedTitle()).toBe("音乐播放");
  });
});
