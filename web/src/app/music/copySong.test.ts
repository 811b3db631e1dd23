import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../data/sync", () => ({
  flush: vi.fn(),
  pull: vi.fn(),
  loadSnapshot: vi.fn(),
  syncAll: vi.fn(),
}));
vi.mock("../../audio/audioEngine", () => ({ audioEngine: { stop: vi.fn() } }));

import { localdb } from "../../data/localdb";
import { initialAppData } from "../store/appState";
import { useAppStore } from "../store/appStore";
import { playlist, queued, resetDatabase, song } from "../store/testSupport/records";
import { copySongToPlaylist } from "./copySong";

const store = () => useAppStore.getState();

beforeEach(async () => {
  await resetDatabase();
  useAppStore.setState(initialAppData());
  await localdb.playlists.bulkPut([
    playlist("from"),
    playlist("to", { name: "收藏", sort_order: 1 }),
  ]);
});

describe("copySongToPlaylist", () => {
  it("writes a fresh record with the audio and queues exactly that record", async () => {
    const source = song("s", "from", 0, {
      title: "进场",
      version: 7,
      created_at: 10,
      updated_at: 20,
      segment_end_ms: 900,
    });
    await localdb.songs.bulkPut([
      source,
      song("t1", "to", 4),
      song("t2", "to", 9, { deleted_at: 5 }),
    ]);
    await localdb.localBlobs.put({
      id: "s",
      blob: new Blob(["abc"]),
      name: "进场.mp3",
      mime: "audio/mpeg",
      size: 3,
      created_at: 1,
    });
    await store().reload();
    const before = Date.now();
    await copySongToPlaylist(
      "s",
      store().playlists.find((p) => p.id === "to")!,
    );

    const copy = (await localdb.songs.where("playlist_id").equals("to").toArray()).find(
      (s) => s.title === "进场",
    )!;
    expect(copy.id).not.toBe("s");
    expect(copy).toMatchObject({
      playlist_id: "to",
      sort_order: 5,
      version: 1,
      segment_end_ms: 900,
    });
    expect(copy.created_at).toBeGreaterThanOrEqual(before);
    expect(copy.updated_at).toBe(copy.created_at);
    const ops = await queued();
    expect(ops).toHaveLength(1);
    expect(ops[0]).toMatchObject({
      entity_type: "song",
      entity_id: copy.id,
      op_type: "create",
      base_version: null,
    });
    expect(ops[0].payload).toEqual(copy);
    const blob = await localdb.localBlobs.get(copy.id);
    expect(blob).toMatchObject({ name: "进场.mp3", mime: "audio/mpeg", size: 3 });
    expect(store().pendingOps).toBe(1);
    expect(store().toast).toEqual({ text: "已收藏到「收藏」", kind: "ok" });
  });

  it("gives the first song of an empty playlist sort order 1 and copies without a blob", async () => {
    await localdb.songs.put(song("s", "from", 0, { source: "cloud", cloud_key: "f1" }));
    await store().reload();
    await copySongToPlaylist(
      "s",
      store().playlists.find((p) => p.id === "to")!,
    );
    const [copy] = await localdb.songs.where("playlist_id").equals("to").toArray();
    expect(copy).toMatchObject({ sort_order: 1, cloud_key: "f1" });
    expect(await localdb.localBlobs.count()).toBe(0);
  });

  it("does nothing for a song that is gone", async () => {
    await copySongToPlaylist("missing", playlist("to"));
    expect(await queued()).toEqual([]);
    expect(store().toast).toBeNull();
  });
});
