import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const fake = vi.hoisted(() => ({ saveBlob: vi.fn() }));
vi.mock("../../lib/fileSave", async () =>
  (await import("../../lib/testSupport/fakeFileSave")).fakeFileSave({ saveBlob: fake.saveBlob }),
);

import { NativeRecorder } from "../../audio/recorder/nativeRecorder";
import type { RecorderConfig, TakeResult } from "../../audio/recorder/types";
import { localdb } from "../../data/localdb";
import { resetDatabase } from "../store/testSupport/records";
import { SILENCE_CHECK_MS, TakeSession, type TakeStatus } from "./takeSession";

const config = { sampleRate: 48000, bitDepth: 24 as const, channels: 2 as const };

function take(size = 200): TakeResult {
  return {
    blob: new Blob([new Uint8Array(size)]),
    size,
    duration: 65,
    sampleRate: 48000,
    channels: 1,
    bitDepth: 24,
  };
}

// A native recorder whose commands are stand-ins; the view only reads these fields.
class FakeNative extends NativeRecorder {
  stops = 0;
  starts = 0;
  startWith: () => Promise<void> = async () => undefined;
  stopWith: () => Promise<TakeResult[]> = async () => [take()];
  signal = false;
  get heardSignal() {
    return this.signal;
  }
  async start() {
    this.starts++;
    await this.startWith();
  }
  async stop() {
    this.stops++;
    return this.stopWith();
  }
}

let notices: [string, string][];
let statuses: TakeStatus[];
let recorder: FakeNative;
let session: TakeSession;

beforeEach(async () => {
  await resetDatabase();
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  notices = [];
  statuses = [];
  fake.saveBlob.mockReset().mockResolvedValue("saved");
  session = new TakeSession({
    notify: (text, kind) => notices.push([text, kind]),
    onStatus: (s) => statuses.push(s),
    onLevel: () => undefined,
    onDeviceLost: () => undefined,
    onSaved: () => undefined,
  });
  await session.start(config, (c) => (recorder = new FakeNative(c)));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const tick = () => vi.advanceTimersByTimeAsync(SILENCE_CHECK_MS);

describe("a take the program cannot keep writing", () => {
  it("stops at once on a failed write and saves what was written, saying both", async () => {
    recorder.onWriteFailed!("No space left on device (os error 28)");
    await vi.waitFor(() => expect(statuses.at(-1)).toBe("idle"));
    await vi.waitFor(() => expect(notices.length).toBeGreaterThan(1));
    expect(recorder.stops).toBe(1);
    const rows = await localdb.recordings.toArray();
    expect(rows).toHaveLength(1);
    expect(notices.at(-1)).toEqual([
      `录音写入失败（No space left on device (os error 28)），已停止录音。已写入的部分已保存「${rows[0].name}」（01:05）`,
      "err",
    ]);
  });

  it("tells of audio lost to a writer that fell behind, and the take keeps going", async () => {
    recorder.onDropped!(2.5);
    expect(notices.at(-1)).toEqual([
      "录音写入跟不上，已丢失约 2.5 秒音频（录音仍在继续），请检查磁盘",
      "warn",
    ]);
    expect(session.status).toBe("recording");
    recorder.stopWith = async () => [{ ...take(), droppedSec: 2.5 }];
    await session.stopAndSave();
    expect((await localdb.recordings.toArray())[0].dropped_sec).toBe(2.5);
  });
});

describe("the silence stop", () => {
  it("drops a take whose device never gave any signal", async () => {
    recorder.silentDetected = true;
    await tick();
    expect(recorder.stops).toBe(1);
    expect(session.status).toBe("idle");
    expect(notices.at(-1)).toEqual([
      "已停止：该设备 3 秒内无任何输入信号（可能被系统占用或不兼容），请换一个输入设备再试",
      "err",
    ]);
    expect(await localdb.recordings.count()).toBe(0);
  });

  it("is disarmed once the take has heard signal, so a muted console never ends it", async () => {
    recorder.signal = true;
    await tick();
    recorder.silentDetected = true;
    for (let i = 0; i < 20; i++) await tick();
    expect(recorder.stops).toBe(0);
    expect(session.status).toBe("recording");
  });

  it("waits while paused and stops once continued with the flag still set", async () => {
    session.pause();
    recorder.silentDetected = true;
    await tick();
    expect(recorder.stops).toBe(0);
    session.resume();
    await tick();
    expect(recorder.stops).toBe(1);
  });
});

describe("stopping and saving", () => {
  it("saves the take with the recorded format and says so", async () => {
    await session.stopAndSave();
    const [row] = await localdb.recordings.toArray();
    expect(row).toMatchObject({
      channels: 1,
      bit_depth: 24,
      sample_rate: 48000,
      duration: 65,
      event_id: null,
    });
    expect(row.name).toMatch(/^录音-\d{4}-\d{4}$/);
    expect(notices.at(-1)).toEqual([`已保存「${row.name}」（01:05）`, "ok"]);
    expect(statuses.at(-1)).toBe("idle");
  });

  it("a second press while the first stop runs adds nothing", async () => {
    let finish: (t: TakeResult[]) => void = () => undefined;
    recorder.stopWith = () => new Promise((r) => (finish = r));
    const first = session.stopAndSave();
    await session.stopAndSave();
    finish([take()]);
    await first;
    expect(recorder.stops).toBe(1);
    expect(await localdb.recordings.count()).toBe(1);
  });

  it("reports a failed stop and goes back to idle", async () => {
    recorder.stopWith = () => Promise.reject("没有进行中的录音");
    await session.stopAndSave();
    expect(notices.at(-1)).toEqual(["停止录音失败：没有进行中的录音", "err"]);
    expect(session.status).toBe("idle");
  });

  it("offers the take as a file when the table refuses it", async () => {
    vi.spyOn(localdb.recordings, "put").mockRejectedValue(new Error("QuotaExceededError"));
    await session.stopAndSave();
    expect(notices).toContainEqual(["录音未能存入本机：QuotaExceededError，请另存为文件", "err"]);
    expect(fake.saveBlob).toHaveBeenCalledWith(
      expect.stringMatching(/^录音-.*\.wav$/),
      expect.any(Blob),
      ["wav"],
    );
    expect(notices.at(-1)).toEqual(["录音已保存", "ok"]);
  });

  it("a take in the program's files that the table refuses stays on disk to be found again", async () => {
    vi.spyOn(localdb.recordings, "put").mockRejectedValue(
      new DOMException("The quota has been exceeded.", "QuotaExceededError"),
    );
    recorder.stopWith = async () => [
      { ...take(), blob: undefined, files: [{ path: "/r/rec-1-0.wav", bytes: 156 }] },
    ];
    await session.stopAndSave();
    expect(notices.at(-1)![0]).toMatch(
      /^录音「录音-\d{4}-\d{4}」未能记入列表：本机存储空间已满，请清理磁盘后重试。录音文件仍在本机，下次启动时会自动找回$/,
    );
    expect(fake.saveBlob).not.toHaveBeenCalled();
  });

  it("an empty take is not saved", async () => {
    recorder.stopWith = async () => [take(44)];
    await session.stopAndSave();
    expect(notices.at(-1)).toEqual(["本次未录到数据", "warn"]);
    expect(await localdb.recordings.count()).toBe(0);
  });

  it("leaving the view stops and saves the take", async () => {
    vi.useRealTimers();
    session.dispose();
    await vi.waitFor(async () => expect(await localdb.recordings.count()).toBe(1), {
      timeout: 10_000,
    });
  });
});

describe("starting", () => {
  let fresh: TakeSession;
  let made: FakeNative[];
  const make = (c: RecorderConfig) => {
    const r = new FakeNative(c);
    made.push(r);
    return r;
  };
  beforeEach(() => {
    made = [];
    fresh = new TakeSession({
      notify: (text, kind) => notices.push([text, kind]),
      onStatus: () => undefined,
      onLevel: () => undefined,
      onDeviceLost: () => undefined,
      onSaved: () => undefined,
    });
  });

  it("a second press while the first start is in flight opens nothing", async () => {
    let opened: () => void = () => undefined;
    const first = fresh.start(config, (c) => {
      const r = make(c);
      r.startWith = () => new Promise((resolve) => (opened = resolve));
      return r;
    });
    await fresh.start(config, make);
    await fresh.start(config, make);
    opened();
    await first;
    expect(made).toHaveLength(1);
    expect(fresh.status).toBe("recording");
    await fresh.stopAndSave();
  });

  it("after a failed start the next press starts again", async () => {
    await fresh.start(config, (c) => {
      const r = make(c);
      r.startWith = () => Promise.reject("已有录音会话进行中");
      return r;
    });
    expect(notices.at(-1)).toEqual(["无法访问输入设备：已有录音会话进行中", "err"]);
    await fresh.start(config, make);
    expect(made).toHaveLength(2);
    expect(fresh.status).toBe("recording");
    await fresh.stopAndSave();
  });

  it.each([
    [{ sampleRate: 48000, bitDepth: 24, channels: 2 }, "开始录音 · 48kHz / 24bit / 立体声"],
    [{ sampleRate: 44100, bitDepth: 16, channels: 1 }, "开始录音 · 44.1kHz / 16bit / 单声道"],
  ] as const)("the notice tells the format recorded, %j", async (format, text) => {
    await fresh.start({ sampleRate: 44100, bitDepth: 16, channels: 1 }, (c) => {
      const r = make(c);
      r.format = format;
      return r;
    });
    expect(notices.at(-1)).toEqual([text, "ok"]);
    await fresh.stopAndSave();
  });

  it("a take whose input opens after the view went away is stopped and kept", async () => {
    let opened: () => void = () => undefined;
    const first = fresh.start(config, (c) => {
      const r = make(c);
      r.startWith = () => new Promise((resolve) => (opened = resolve));
      return r;
    });
    fresh.dispose();
    opened();
    await first;
    expect(made[0].stops).toBe(1);
    expect(fresh.status).toBe("idle");
    await fresh.start(config, make);
    expect(made).toHaveLength(1);
  });
});
