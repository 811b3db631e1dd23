import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { UnusableModelError } from "./htdemucsModel";
import { loadModel, type MadeModel } from "./modelLoad";
import {
  getSeparationSession,
  separateSong,
  setSeparationWorkerFactory,
  type SeparatedStem,
  type SeparationWorkerLike,
} from "./separateSong";
import type { SeparationReply, SeparationRequest } from "./separationProtocol";

type Report = [string, number | undefined];

interface WorkerScript {
  /** Makes the session of the bytes, as the worker does; a fake session by default. */
  make?: (bytes: Uint8Array) => Promise<MadeModel<string>>;
  chunks?: number;
  /** The first worker holds its stems back, so a test can act while it "separates". */
  firstHoldsStems?: boolean;
  /** The stretches of the song asked for, one after another; the whole song by default. */
  reads?: [number, number][];
}

const madeModel = async (): Promise<MadeModel<string>> => ({
  model: "session",
  threads: 1,
  createMs: 1,
});

/**
 * Workers that load with the worker's own code (the test's fetch and caches) and answer a job
 * with chunk reports and then stems of known gains.
 */
function fakeWorkers(script: WorkerScript = {}) {
  const requests: SeparationRequest[] = [];
  const workers: SeparationWorkerLike[] = [];
  const received: number[][] = [];
  /** Each "samples" message's buffer and what went with it as handed over. */
  const handedOver: { buffer: ArrayBufferLike; transfer: Transferable[] }[] = [];
  setSeparationWorkerFactory(() => {
    let loadAbort = new AbortController();
    let reads: [number, number][] = [];
    // As the worker does, the last stretch's buffer goes back with the next read.
    let held: ArrayBuffer | undefined;
    const worker: SeparationWorkerLike = {
      onmessage: null,
      onerror: null,
      onmessageerror: null,
      terminate: vi.fn(),
      postMessage(request, transfer = []) {
        requests.push(request);
        const reply = (message: SeparationReply) =>
          queueMicrotask(() =>
            worker.onmessage?.({ data: message } as MessageEvent<SeparationReply>),
          );
        if (request.type === "load") {
          loadAbort = new AbortController();
          void loadModel(request.url, reply, loadAbort.signal, script.make ?? madeModel);
        } else if (request.type === "cancel-load") {
          loadAbort.abort();
        } else if (request.type === "separate") {
          reads = [...(script.reads ?? [[0, request.frames]])];
          const [from, to] = reads.shift()!;
          reply({ type: "read", id: request.id, from, to });
        } else if (request.type === "samples") {
          received.push(Array.from(request.samples));
          handedOver.push({ buffer: request.samples.buffer, transfer });
          if (reads.length > 0) {
            const [from, to] = reads.shift()!;
            const spare = held;
            held = request.samples.buffer as ArrayBuffer;
            reply({ type: "read", id: request.id, from, to, spare });
            return;
          }
          const total = script.chunks ?? 2;
          for (let done = 0; done <= total; done++)
            reply({ type: "chunk", id: request.id, done, total });
          if (script.firstHoldsStems && workers[0] === worker) return;
          // Each stem's "MP3" is its samples' bytes: the left channel with the finished
          // stretch, the right one at the end.
          const n = request.samples.length / 2;
          const bytes = (gain: number, c: number) =>
            new Blob([
              Float32Array.from(request.samples.subarray(c * n, (c + 1) * n), (v) => v * gain),
            ]);
          reply({ type: "stretch", id: request.id, acc: bytes(0.6, 0), vocals: bytes(1.4, 0) });
          reply({
            type: "done",
            id: request.id,
            acc: { piece: bytes(0.6, 1), peak: 0.6 },
            vocals: { piece: bytes(1.4, 1), peak: 1.4 },
          });
        }
      },
    };
    workers.push(worker);
    return worker;
  });
  return { requests, workers, received, handedOver };
}

/** A model reply in pieces of the given sizes; the first byte is a protobuf tag, as in a model. */
function streamedModel(
  pieces: number[],
  { length = true, status = 200, type = "application/octet-stream" } = {},
) {
  const total = pieces.reduce((a, b) => a + b, 0);
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      pieces.forEach((size, i) => {
        const piece = new Uint8Array(size);
        if (i === 0 && size > 0) piece[0] = 0x08;
        controller.enqueue(piece);
      });
      controller.close();
    },
  });
  const headers: Record<string, string> = { "content-type": type };
  if (length) headers["content-length"] = String(total);
  return new Response(status === 200 ? body : null, { status, headers });
}

/** A cache that reads what is put into it to the end, as a browser's does. */
function memoryCaches() {
  const stored = new Map<string, Response>();
  vi.stubGlobal("caches", {
    open: async (name: string) => {
      expect(name).toBe("ov-demucs-weights");
      return {
        match: async (key: string) => stored.get(key)?.clone(),
        put: async (key: string, value: Response) => {
          const body = await value.arrayBuffer();
          stored.set(key, new Response(body, { headers: value.headers }));
        },
        delete: async (key: string) => stored.delete(key),
      };
    },
  });
  return stored;
}

const MB = 1048576;
const PAGE = "<!doctype html><html><body><div id=root></div></body></html>";
const MODEL_KEY = `https://model-cache.invalid/${encodeURIComponent(
  new URL("/models/htdemucs.onnx", location.href).href,
)}`;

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
    const samples = async (stem: SeparatedStem) =>
      Array.from(new Float32Array(await stem.mp3.arrayBuffer()));
    const scaled = (gain: number) => Array.from([...left, ...right], (v) => Math.fround(v * gain));
    expect(await samples(result.acc)).toEqual(scaled(0.6));
    expect(await samples(result.vocals)).toEqual(scaled(1.4));
    expect([result.acc.mp3.type, result.acc.peak, result.vocals.peak]).toEqual([
      "audio/mpeg",
      0.6,
      1.4,
    ]);
    // The caller's samples are not handed away.
    expect(left[0]).toBe(0.5);

    const again: Report[] = [];
    await separateSong(left, right, 44100, (t, p) => again.push([t, p]));
    expect(again[0]).toEqual(["AI 推理中 0/2（0%）", 40]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  // Separates a six-frame song while the worker asks for `reads`; the song must be kept.
  async function separateInStretches(reads: [number, number][]) {
    const workers = fakeWorkers({ reads });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([MB])),
    );
    const left = Float32Array.from([0, 1, 2, 3, 4, 5]);
    const right = Float32Array.from([10, 11, 12, 13, 14, 15]);
    await separateSong(left, right, 44100, () => undefined);
    expect(Array.from(left)).toEqual([0, 1, 2, 3, 4, 5]);
    return workers;
  }

  it("sends the worker each stretch of the song it asks for and keeps the song", async () => {
    const { requests, received } = await separateInStretches([
      [0, 3],
      [2, 6],
      [5, 6],
    ]);
    expect(requests.find((r) => r.type === "separate")).toMatchObject({ frames: 6 });
    expect(received).toEqual([
      [0, 1, 2, 10, 11, 12],
      [2, 3, 4, 5, 12, 13, 14, 15],
      [5, 15],
    ]);
  });

  it("hands each stretch over and fills again the buffer handed back when it is large enough", async () => {
    const { received, handedOver } = await separateInStretches([
      [0, 3],
      [0, 4],
      [4, 6],
      [1, 4],
      [3, 4],
    ]);
    expect(received).toEqual([
      [0, 1, 2, 10, 11, 12],
      [0, 1, 2, 3, 10, 11, 12, 13],
      [4, 5, 14, 15],
      [1, 2, 3, 11, 12, 13],
      [3, 13],
    ]);
    for (const { buffer, transfer } of handedOver) expect(transfer).toEqual([buffer]);
    const buffers = handedOver.map(({ buffer }) => buffer);
    // The first buffer was too small for the second stretch; from then on every read fills the
    // buffer it brings back.
    expect(new Set(buffers).size).toBe(2);
    expect(buffers.map((buffer) => buffers.indexOf(buffer))).toEqual([0, 1, 0, 1, 0]);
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

  it("caches the bytes once a session is made of them, with progress, and takes them from there", async () => {
    const stored = memoryCaches();
    let sessionMade = false;
    fakeWorkers({
      make: async (bytes) => {
        // Nothing is cached before the session exists.
        expect(stored.size).toBe(0);
        expect(bytes.length).toBe(3 * MB);
        sessionMade = true;
        return madeModel();
      },
    });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([3 * MB])),
    );
    const reports: Report[] = [];
    await getSeparationSession((t, p) => reports.push([t, p]));
    expect(sessionMade).toBe(true);
    expect([...stored.keys()]).toEqual([MODEL_KEY]);
    expect(reports.slice(3)).toEqual([
      ["模型就绪（3 MB）· 初始化推理引擎…", 30],
      ["初始化推理引擎…", 35],
      ["正在缓存模型 33%（仅一次）", 37],
      ["正在缓存模型 67%（仅一次）", 38],
      ["正在缓存模型 100%（仅一次）", 40],
    ]);

    setSeparationWorkerFactory(null);
    fakeWorkers();
    const hit: Report[] = [];
    await getSeparationSession((t, p) => hit.push([t, p]));
    expect(hit).toEqual([
      ["正在解析模型路径…", 0],
      ["模型就绪（3 MB）· 初始化推理引擎…", 30],
      ["初始化推理引擎…", 35],
    ]);
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it.each([
    {
      name: "a page served as HTML",
      reply: () => new Response(PAGE, { headers: { "content-type": "text/html; charset=utf-8" } }),
    },
    { name: "a page served as bytes", reply: () => new Response(`\n  ${PAGE}`) },
    { name: "an empty body", reply: () => streamedModel([]) },
  ])(
    "refuses $name as the missing model, caches nothing, and reads afresh next time",
    async ({ reply }) => {
      const stored = memoryCaches();
      const workers = fakeWorkers();
      vi.stubGlobal(
        "fetch",
        vi.fn(async () => reply()),
      );
      const [left, right] = song();
      await expect(separateSong(left, right, 44100, () => undefined)).rejects.toThrow(
        /^未找到分离模型 models\/htdemucs\.onnx$/,
      );
      expect(stored.size).toBe(0);
      expect(workers.workers[0].terminate).toHaveBeenCalled();

      vi.stubGlobal(
        "fetch",
        vi.fn(async () => streamedModel([MB])),
      );
      await separateSong(left, right, 44100, () => undefined);
      expect(stored.size).toBe(1);
    },
  );

  it("deletes a cached entry that is a page or that no session can be made of", async () => {
    const stored = memoryCaches();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([MB])),
    );
    // What an earlier version kept when the app's page answered for the model.
    stored.set(MODEL_KEY, new Response(PAGE));
    fakeWorkers();
    await getSeparationSession(() => undefined);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect((await stored.get(MODEL_KEY)!.clone().arrayBuffer()).byteLength).toBe(MB);

    setSeparationWorkerFactory(null);
    fakeWorkers({
      make: async () => {
        throw new UnusableModelError("分离模型无法加载：protobuf parsing failed");
      },
    });
    const [left, right] = song();
    await expect(separateSong(left, right, 44100, () => undefined)).rejects.toThrow(
      "分离模型无法加载：protobuf parsing failed",
    );
    expect(stored.size).toBe(0);
  });

  it.each([
    {
      name: "a refused read",
      reply: () => streamedModel([], { status: 404 }),
      make: undefined,
      text: "模型文件加载失败（HTTP 404）",
    },
    {
      name: "a session that cannot be made",
      reply: () => streamedModel([10]),
      make: async (): Promise<MadeModel<string>> => {
        throw new UnusableModelError("分离模型无法加载：no available backend found");
      },
      text: "分离模型无法加载：no available backend found",
    },
  ])("fails on $name and starts afresh on the next call", async ({ reply, make, text }) => {
    const workers = fakeWorkers({ make });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => reply()),
    );
    const [left, right] = song();
    await expect(separateSong(left, right, 44100, () => undefined)).rejects.toThrow(text);
    await expect(separateSong(left, right, 44100, () => undefined)).rejects.toThrow(text);
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(workers.workers).toHaveLength(2);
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

  it("keeps the bar moving while the engine builds its session, and is cancelled during it", async () => {
    const building = fakeWorkers({ make: () => new Promise<never>(() => undefined) });
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => streamedModel([MB])),
    );
    const [left, right] = song();
    const reports: Report[] = [];
    const controller = new AbortController();
    const run = separateSong(left, right, 44100, (t, p) => reports.push([t, p]), controller.signal);
    const creation = () =>
      reports.filter(([text]) => text === "初始化推理引擎…").map(([, p]) => p!);
    await vi.waitFor(() => expect(creation().length).toBeGreaterThanOrEqual(3), {
      timeout: 20_000,
      interval: 50,
    });
    const percents = creation();
    expect(percents[0]).toBe(35);
    for (let i = 1; i < percents.length; i++) {
      expect(percents[i]).toBeGreaterThan(percents[i - 1]);
      expect(percents[i]).toBeLessThan(40);
    }
    controller.abort();
    await expect(run).rejects.toThrow(/^已取消$/);
    expect(building.workers[0].terminate).toHaveBeenCalled();

    // The next song starts afresh with a worker of its own.
    setSeparationWorkerFactory(null);
    const next = fakeWorkers();
    const again: Report[] = [];
    await separateSong(left, right, 44100, (t, p) => again.push([t, p]));
    expect(next.workers).toHaveLength(1);
    expect(again).toContainEqual(["初始化推理引擎…", 35]);
  }, 30_000);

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

  it.each([
    {
      name: "an error",
      end: (w: SeparationWorkerLike) =>
        w.onerror?.(new ErrorEvent("error", { message: "Out of memory" })),
      text: "推理引擎意外停止：Out of memory",
    },
    {
      name: "a message it cannot read",
      end: (w: SeparationWorkerLike) => w.onmessageerror?.(new MessageEvent("messageerror")),
      text: "推理引擎意外停止",
    },
  ])(
    "a worker that ends with $name fails its song, and the next song gets a new worker",
    async ({ end, text }) => {
      const workers = fakeWorkers({ firstHoldsStems: true });
      vi.stubGlobal(
        "fetch",
        vi.fn(async () => streamedModel([MB])),
      );
      const [left, right] = song();
      const run = separateSong(left, right, 44100, (note) => {
        if (note.startsWith("AI 推理中 1/")) end(workers.workers[0]);
      });
      await expect(run).rejects.toThrow(new RegExp(`^${text}$`));
      expect(workers.workers[0].terminate).toHaveBeenCalled();
      const next = await separateSong(left, right, 44100, () => undefined);
      expect(next.acc.mp3.size).toBe(2 * 3 * 4);
      expect(workers.workers).toHaveLength(2);

      // The same ending while the model loads fails the load.
      setSeparationWorkerFactory(null);
      const loading = fakeWorkers();
      const load = separateSong(left, right, 44100, (note) => {
        if (note.startsWith("模型加载中")) end(loading.workers[0]);
      });
      await expect(load).rejects.toThrow(new RegExp(`^${text}$`));
    },
  );
});
