import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  getSeparationSession,
  separateSong,
  setSeparationWorkerFactory,
  type SeparationWorkerLike,
} from "./separateSong";
import type { SeparationReply, SeparationRequest } from "./separationProtocol";

type Report = [string, number | undefined];

interface WorkerScript {
  initReply?: SeparationReply;
  chunks?: number;
}

/** A worker that answers like the real one: ready on init, chunk reports then stems on a job. */
function fakeWorkers(script: WorkerScript = {}) {
  const requests: SeparationRequest[] = [];
  let created = 0;
  setSeparationWorkerFactory(() => {
    created++;
    const worker: SeparationWorkerLike = {
      onmessage: null,
      terminate: vi.fn(),
      postMessage(request) {
        requests.push(request);
        const reply = (message: SeparationReply) =>
          queueMicrotask(() =>
            worker.onmessage?.({ data: message } as MessageEvent<SeparationReply>),
          );
        if (request.type === "init") {
          reply(script.initReply ?? { type: "ready", threads: 1, weightBytes: 4, createMs: 1 });
        } else if (request.type === "separate") {
          const total = script.chunks ?? 2;
          for (let done = 0; done <= total; done++)
            reply({ type: "chunk", id: request.id, done, total });
          const n = request.samples.length / 2;
          const part = (gain: number, c: number) =>
            Float32Array.from(request.samples.subarray(c * n, (c + 1) * n), (v) => v * gain);
          reply({
            type: "done",
            id: request.id,
            vocals: [part(1.4, 0), part(1.4, 1)],
            acc: [part(0.6, 0), part(0.6, 1)],
          });
        }
      },
    };
    return worker;
  });
  return { requests, created: () => created };
}

function streamedModel(pieces: number[], { length = true, status = 200 } = {}) {
  const total = pieces.reduce((a, b) => a + b, 0);
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (const size of pieces) controller.enqueue(new Uint8Array(size));
      controller.close();
    },
  });
  const headers = length ? { "content-length": String(total) } : undefined;
  return new Response(status === 200 ? body : null, { status, headers });
}

const MB = 1048576;

beforeEach(() => {
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

afterEach(() => {
  setSeparationWorkerFactory(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const song = () => [Float32Array.from([0.5, -0.5, 0.25]), Float32Array.from([0.1, 0.2, 0.3])];

describe("separateSong", () => {
  it("reports the loading, inference and merging steps, and a second song only inference", async () => {
    fakeWorkers();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([MB, MB])),
    );
    const reports: Report[] = [];
    const [left, right] = song();
    const result = await separateSong(left, right, 44100, (t, p) => reports.push([t, p]));
    expect(reports).toEqual([
      ["正在解析模型路径…", 0],
      ["模型加载中…（首次约 166MB）", 0],
      ["模型首次下载 50%（仅一次）", 15],
      ["模型首次下载 100%（仅一次）", 30],
      ["模型就绪（2 MB）· 初始化推理引擎…", 30],
      ["初始化推理引擎…", 35],
      ["AI 推理中 0/2（0%）", 40],
      ["AI 推理中 1/2（50%）", 68],
      ["AI 推理中 2/2（100%）", 95],
      ["合成双轨…", 95],
      ["合成双轨…", 100],
    ]);
    expect(Array.from(result.acc.left)).toEqual(Array.from(left, (v) => Math.fround(v * 0.6)));
    expect(Array.from(result.vocals.right)).toEqual(Array.from(right, (v) => Math.fround(v * 1.4)));
    // The caller's samples are not handed away.
    expect(left[0]).toBe(0.5);

    const again: Report[] = [];
    await separateSong(left, right, 44100, (t, p) => again.push([t, p]));
    expect(again[0]).toEqual(["AI 推理中 0/2（0%）", 40]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("reports megabytes read when the size is unknown", async () => {
    fakeWorkers();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([MB, 2 * MB], { length: false })),
    );
    const reports: Report[] = [];
    await getSeparationSession((t, p) => reports.push([t, p]));
    expect(reports.slice(2, 4)).toEqual([
      ["已读取 1 MB", undefined],
      ["已读取 3 MB", undefined],
    ]);
  });

  it("takes the bytes from the cache when it holds them", async () => {
    fakeWorkers();
    const stored = new Map<string, Response>();
    vi.stubGlobal("caches", {
      open: async () => ({
        match: async (key: string) => stored.get(key)?.clone(),
        put: async (key: string, value: Response) => void stored.set(key, value),
      }),
    });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([3 * MB])),
    );
    await getSeparationSession(() => undefined);
    expect(stored.size).toBe(1);
    expect([...stored.keys()][0]).toMatch(/^https:\/\//);

    setSeparationWorkerFactory(null);
    fakeWorkers();
    const reports: Report[] = [];
    await getSeparationSession((t, p) => reports.push([t, p]));
    expect(reports.slice(0, 2)).toEqual([
      ["正在解析模型路径…", 0],
      ["模型就绪（3 MB）· 初始化推理引擎…", 30],
    ]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      name: "a refused read",
      reply: () => streamedModel([], { status: 404 }),
      text: "模型文件加载失败（HTTP 404）",
    },
    {
      name: "a session that cannot be made",
      reply: () => streamedModel([10]),
      initReply: { type: "init-failed", message: "no available backend found" } as const,
      text: "no available backend found",
    },
  ])("fails on $name and starts afresh on the next call", async ({ reply, initReply, text }) => {
    const workers = fakeWorkers({ initReply });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => reply()),
    );
    const [left, right] = song();
    await expect(separateSong(left, right, 44100, () => undefined)).rejects.toThrow(text);
    await expect(separateSong(left, right, 44100, () => undefined)).rejects.toThrow(text);
    expect(fetch).toHaveBeenCalledTimes(2);
    if (initReply) expect(workers.created()).toBe(2);
  });

  it("shares one loading between callers and shows it only to the first", async () => {
    fakeWorkers();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([MB])),
    );
    const first: string[] = [];
    const second: string[] = [];
    const [a, b] = await Promise.all([
      getSeparationSession((t) => first.push(t)),
      getSeparationSession((t) => second.push(t)),
    ]);
    expect(a).toBe(b);
    expect(first.length).toBeGreaterThan(0);
    expect(second).toEqual([]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it("is cancelled before it starts, while the model is read, and during inference", async () => {
    const workers = fakeWorkers({ chunks: 3 });
    const [left, right] = song();
    const before = new AbortController();
    before.abort();
    await expect(separateSong(left, right, 44100, () => undefined, before.signal)).rejects.toThrow(
      "已取消",
    );

    const reading = new AbortController();
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise((_, reject) => {
            init.signal?.addEventListener("abort", () =>
              reject(new DOMException("aborted", "AbortError")),
            );
            reading.abort();
          }),
      ),
    );
    await expect(separateSong(left, right, 44100, () => undefined, reading.signal)).rejects.toThrow(
      "已取消",
    );

    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([MB])),
    );
    const running = new AbortController();
    const run = separateSong(
      left,
      right,
      44100,
      (text) => {
        if (text.startsWith("AI 推理中 1/")) running.abort();
      },
      running.signal,
    );
    await expect(run).rejects.toThrow("已取消");
    expect(workers.requests.some((r) => r.type === "cancel")).toBe(true);
  });
});
