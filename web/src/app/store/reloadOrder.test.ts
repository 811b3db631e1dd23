import { describe, expect, it, vi } from "vitest";
import type { Playlist } from "../../data/records";

const reads = vi.hoisted(() => [] as { resolve: (v: unknown) => void }[]);

vi.mock("./reload", async (original) => ({
  ...(await original<typeof import("./reload")>()),
  readLists: () => new Promise((resolve) => reads.push({ resolve })),
}));

import { initialAppData } from "./appState";
import { useAppStore } from "./appStore";

const playlist = (id: string, extra: Partial<Playlist> = {}) =>
  ({ id, name: id, sort_order: 0, p1_mode: 0, locked: 0, ...extra }) as Playlist;

const lists = (pendingOps: number, playlists: Playlist[] = []) => ({
  playlists,
  songs: [],
  pendingOps,
});

describe("overlapping re-reads", () => {
  it("the read started last wins, and an earlier one resolves only after it", async () => {
    reads.length = 0;
    useAppStore.setState(initialAppData());
    const first = useAppStore.getState().reload();
    const second = useAppStore.getState().reload();
    let firstDone = false;
    void first.then(() => (firstDone = true));
    reads[0].resolve(lists(1));
    await Promise.resolve();
    await Promise.resolve();
    expect(firstDone).toBe(false);
    expect(useAppStore.getState().pendingOps).toBe(0);
    reads[1].resolve(lists(2));
    await Promise.all([first, second]);
    expect(useAppStore.getState().pendingOps).toBe(2);
  });

  it("keeps the playlist picked while a read was under way, with that playlist's modes", async () => {
    reads.length = 0;
    useAppStore.setState({ ...initialAppData(), activePlaylistId: "a" });
    const read = useAppStore.getState().reload();
    useAppStore.setState({ activePlaylistId: "b" });
    reads[0].resolve(lists(0, [playlist("a"), playlist("b", { p1_mode: 1, locked: 1 })]));
    await read;
    const s = useAppStore.getState();
    expect([s.activePlaylistId, s.cardMode, s.locked]).toEqual(["b", true, true]);
  });

  it("picks the first playlist left when none is active", async () => {
    reads.length = 0;
    useAppStore.setState(initialAppData());
    const read = useAppStore.getState().reload();
    reads[0].resolve(lists(0, [playlist("gone", { deleted_at: 1767225600000 }), playlist("c")]));
    await read;
    expect(useAppStore.getState().activePlaylistId).toBe("c");
  });
});
