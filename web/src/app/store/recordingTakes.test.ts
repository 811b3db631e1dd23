import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { clearLocalDb, localdb } from "../../data/localdb";
import type { Recording } from "../../data/records";
import { clearStorage } from "../settings/localSizes";
import { deleteRecording, listRecordings, newRecording, putRecording } from "./recordingTakes";

const invoke = vi.fn(async (_command: string, _args?: unknown): Promise<unknown> => 2);

beforeEach(async () => {
  await clearLocalDb();
  invoke.mockClear();
  window.__LUMARO__ = { core: { invoke } };
});

afterEach(() => {
  delete window.__LUMARO__;
});

function fileTake(paths: string[]): Recording {
  return newRecording({
    files: paths.map((path) => ({ path, bytes: 518400000 })),
    size: 44 + paths.length * 518400000,
    duration: paths.length * 1800,
    sampleRate: 48000,
    channels: 2,
    bitDepth: 24,
  });
}

describe("takes kept in the program's files", () => {
  it("are stored as their file list, with no copy of the audio, and read back after a reload", async () => {
    const row = fileTake(["/d/recordings/rec-1-0.wav", "/d/recordings/rec-1-1.wav"]);
    await putRecording(row);
    const [stored] = await listRecordings();
    expect(stored.blob).toBeUndefined();
    expect(stored.files).toEqual(row.files);
    expect(stored.size).toBe(1036800044);
  });

  it("deleting one deletes its row and then its files", async () => {
    const row = fileTake(["/d/recordings/rec-1-0.wav", "/d/recordings/rec-1-1.wav"]);
    await putRecording(row);
    await deleteRecording(row);
    expect(await localdb.recordings.count()).toBe(0);
    expect(invoke).toHaveBeenCalledWith("delete_take_files", {
      paths: ["/d/recordings/rec-1-0.wav", "/d/recordings/rec-1-1.wav"],
    });
  });

  it("a take held in the page asks the program for nothing", async () => {
    const row = newRecording({
      blob: new Blob([new Uint8Array(200)]),
      size: 200,
      duration: 1,
      sampleRate: 48000,
      channels: 1,
      bitDepth: 16,
    });
    await putRecording(row);
    await deleteRecording(row);
    expect(invoke).not.toHaveBeenCalled();
  });

  it("emptying the recordings' storage deletes every take's files", async () => {
    await putRecording(fileTake(["/d/recordings/rec-1-0.wav"]));
    await putRecording(fileTake(["/d/recordings/rec-2-0.wav"]));
    await clearStorage("recordings");
    expect(await localdb.recordings.count()).toBe(0);
    const [[command, args]] = invoke.mock.calls;
    expect(command).toBe("delete_take_files");
    expect((args as { paths: string[] }).paths.sort()).toEqual([
      "/d/recordings/rec-1-0.wav",
      "/d/recordings/rec-2-0.wav",
    ]);
  });
});
