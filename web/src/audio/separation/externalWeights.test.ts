import { onnx } from "onnx-proto";
import { describe, expect, it } from "vitest";
import { graphWithExternalWeights } from "./externalWeights";

const floats = (name: string, count: number) =>
  onnx.TensorProto.create({
    name,
    dims: [count],
    dataType: onnx.TensorProto.DataType.FLOAT,
    rawData: new Uint8Array(Float32Array.from({ length: count }, (_, i) => i / 7 - 3).buffer),
  });

function model(initializer: onnx.ITensorProto[]): Uint8Array {
  const encoded = onnx.ModelProto.encode(
    onnx.ModelProto.create({
      irVersion: 8,
      opsetImport: [{ domain: "", version: 17 }],
      graph: {
        name: "g",
        node: [onnx.NodeProto.create({ opType: "Add", input: ["x", "big"], output: ["y"] })],
        initializer,
        input: [{ name: "x" }],
        output: [{ name: "y" }],
      },
    }),
  ).finish();
  return new Uint8Array(encoded);
}

describe("graphWithExternalWeights", () => {
  it("points the large weights at their bytes in the file and keeps everything else", () => {
    const bytes = model([floats("big", 1000), floats("small", 3), floats("big2", 300)]);
    const graph = graphWithExternalWeights(bytes)!;
    expect(graph.length).toBeLessThan(400);
    const original = onnx.ModelProto.decode(bytes);
    const rewritten = onnx.ModelProto.decode(graph);
    expect(rewritten.irVersion).toEqual(original.irVersion);
    expect(rewritten.opsetImport).toEqual(original.opsetImport);
    expect(rewritten.graph!.node).toEqual(original.graph!.node);
    expect(rewritten.graph!.input).toEqual(original.graph!.input);
    const [movedBig, keptSmall, movedBig2] = rewritten.graph!.initializer!;
    expect(keptSmall).toEqual(original.graph!.initializer![1]);
    for (const [moved, source] of [
      [movedBig, original.graph!.initializer![0]],
      [movedBig2, original.graph!.initializer![2]],
    ] as const) {
      expect(moved.name).toBe(source.name);
      expect(moved.dims).toEqual(source.dims);
      expect(moved.rawData!.length).toBe(0);
      expect(moved.dataLocation).toBe(onnx.TensorProto.DataLocation.EXTERNAL);
      const data = Object.fromEntries(moved.externalData!.map((e) => [e.key, e.value]));
      expect(data.location).toBe("model-weights.bin");
      const offset = Number(data.offset);
      expect(bytes.subarray(offset, offset + Number(data.length))).toEqual(
        new Uint8Array(source.rawData!),
      );
    }
  });

  it.each([
    ["an empty file", new Uint8Array(0)],
    ["a web page", new TextEncoder().encode("<!doctype html><html></html>")],
    ["a cut-off model", model([floats("big", 1000)]).subarray(0, 2000)],
    ["a model of small weights only", model([floats("small", 3)])],
  ])("leaves %s alone", (_, bytes) => {
    expect(graphWithExternalWeights(bytes)).toBeNull();
  });
});
