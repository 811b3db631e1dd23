// The worker's stems come from the right rows of the model's output: a model whose four
// sources give each channel a level of its own, and an encoder that keeps the samples it gets.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SeparationModel } from "./applyModel";
import type { SeparationReply, SeparationRequest } from "./separationProtocol";

const fakes = vi.hoisted(() => {
  const SEGMENT = 343_980;
  // Per source, the level of the left and of the right channel, whatever the song.
  const LEVELS = [
    [0.0625, -0.125],
    [0.03125, -0.0625],
    [0.03125, -0.0625],
    [0.5, -0.375],
  ];
  const model: SeparationModel = {
    sources: ["drums", "bass", "other", "vocals"],
    samplerate: 44100,
    segment: 7.8,
    validLength: () => SEGMENT,
    async forward(mix, spec) {
      const length = mix.shape[2];
      const outXt = new Float32Array(4 * 2 * length);
      LEVELS.forEach((channels, s) =>
        channels.forEach((level, c) =>
          outXt.fill(level, (s * 2 + c) * length, (s * 2 + c + 1) * length),
        ),
      );
      return {
        outX: {
          data: new Float32Array(4 * spec.data.length),
          shape: [1, 4, ...spec.shape.slice(1)],
        },
        outXt: { data: outXt, shape: [1, 4, 2, length] },
      };
    },
  };
  /** Its "MP3" is the 16-bit samples it was given, left and right interleaved. */
  class KeepingEncoder {
    encodeBuffer(left: Int16Array, right: Int16Array) {
      const both = new Int16Array(2 * left.length);
      left.forEach((v, i) => ((both[2 * i] = v), (both[2 * i + 1] = right[i])));
      return new Uint8Array(both.buffer);
    }
    flush() {
      return new Uint8Array(0);
    }
  }
  return { model, KeepingEncoder, loadModel: vi.fn(async () => model) };
});

vi.mock("../lameWasm", () => ({ sharedEncoderClass: async () => fakes.KeepingEncoder }));
vi.mock("./modelLoad", async (original) => ({
  ...(await original<typeof import("./modelLoad")>()),
  loadModel: fakes.loadModel,
}));

afterEach(() => vi.unstubAllGlobals());

/** The worker's scope, answering each read with silence as the page would answer it. */
function workerScope() {
  const replies: SeparationReply[] = [];
  const scope = {
    onmessage: null as ((event: { data: SeparationRequest }) => void) | null,
    postMessage(reply: SeparationReply) {
      replies.push(reply);
      if (reply.type !== "read") return;
      const samples = new Float32Array(2 * (reply.to - reply.from));
      queueMicrotask(() => scope.send({ type: "samples", id: reply.id, samples }));
    },
    send(request: SeparationRequest) {
      scope.onmessage!({ data: request });
    },
  };
  return { scope, replies };
}

/** How many [left, right] sample pairs a stem's bytes hold, and which ones. */
async function samplePairs(pieces: Blob[]) {
  const samples = new Int16Array(await new Blob(pieces).arrayBuffer());
  const pairs = new Set<string>();
  for (let i = 0; i < samples.length; i += 2) pairs.add(`${samples[i]},${samples[i + 1]}`);
  return { frames: samples.length / 2, pairs: [...pairs] };
}

describe("the separation worker", () => {
  it("writes the accompaniment and the vocals from their own rows, left and right", async () => {
    const { scope, replies } = workerScope();
    vi.stubGlobal("self", scope);
    await import("./separationWorker");
    scope.send({ type: "load", url: "https://example.invalid/htdemucs.onnx" });
    // The worker keeps the model in the turn its load settles, before this test goes on.
    await fakes.loadModel.mock.results[0].value;

    const frames = 3000;
    scope.send({ type: "separate", id: 1, frames, sampleRate: 44100 });
    await vi.waitFor(() => expect(replies.some((r) => r.type === "done")).toBe(true));
    const pieces = { acc: [] as Blob[], vocals: [] as Blob[] };
    for (const reply of replies) {
      expect(reply.type).not.toBe("failed");
      if (reply.type === "stretch") (pieces.acc.push(reply.acc), pieces.vocals.push(reply.vocals));
      if (reply.type === "done")
        (pieces.acc.push(reply.acc.piece), pieces.vocals.push(reply.vocals.piece));
    }
    // Drums, bass and other: 0.125 and -0.25 of full scale; the vocals 0.5 and -0.375.
    expect(await samplePairs(pieces.acc)).toEqual({ frames, pairs: ["4096,-8192"] });
    expect(await samplePairs(pieces.vocals)).toEqual({ frames, pairs: ["16384,-12288"] });
  });
});
