import { describe, expect, it, vi } from "vitest";

const reads = vi.hoisted(() => [] as { activePlaylistId: string; resolve: (v: unknown) => void }[]);

vi.mock("./reload", () => ({
  readLists: (active: string | null) =>
    new Promise((resolve) => reads.push({ activePlaylistId: active ?? "", resolve })),
}));

import { useAppStore } from "./appStore";

const listsNamed = (activePlaylistId: string) => ({ activePlaylistId, pendingOps: 0 });

describe("overlapping re-reads", () => {
  it("the read started last wins, and an earlier one resolves only after it", async () => {
    const first = useAppStore.getState().reload();
    const second = useAppStore.getState().reload();
    let firstDone = false;
    void first.then(() => (firstDone = true));
    reads[0].resolve(listsNamed("older"));
    await Promise.resolve();
    await Promise.resolve();
    expect(firstDone).toBe(false);
    expect(useAppStore.getState().activePlaylistId).toBeNull();
    reads[1].resolve(listsNamed("newer"));
    await Promise.all([first, second]);
    expect(useAppStore.getState().activePlaylistId).toBe("newer");
  });
});
