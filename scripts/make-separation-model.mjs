#!/usr/bin/env node
// Writes a stand-in for the separation model: the real model's input and output names and
// shapes, with known gains per source, so tests and benchmarks need no downloaded weights.
//   node scripts/make-separation-model.mjs OUT.onnx [--large]
// Spectral output: the spectrogram times [0, 0, 0, 1] per source; time output: the mix times
// [0.1, 0.2, 0.3, 0.4]. --large adds a chain of 41 matrix products over 1024 x 1024 weights
// (about 172 MB, 22 GFLOP a run) whose result is multiplied by zero into the time output, so a
// run costs about what the real model costs while the gains stay the same.
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(
  join(dirname(fileURLToPath(import.meta.url)), "../web/package.json"),
);
const { onnx } = require("onnx-proto");

export const SPECTRAL_GAINS = [0, 0, 0, 1];
export const TIME_GAINS = [0.1, 0.2, 0.3, 0.4];
const SEGMENT = 343980;
const FLOAT = onnx.TensorProto.DataType.FLOAT;
const INT64 = onnx.TensorProto.DataType.INT64;

function floats(name, dims, values) {
  const data =
    values instanceof Float32Array ? values : Float32Array.from(values);
  return onnx.TensorProto.create({
    name,
    dims,
    dataType: FLOAT,
    rawData: new Uint8Array(data.buffer, data.byteOffset, data.byteLength),
  });
}

function ints(name, values) {
  const data = BigInt64Array.from(values.map(BigInt));
  return onnx.TensorProto.create({
    name,
    dims: [values.length],
    dataType: INT64,
    rawData: new Uint8Array(data.buffer),
  });
}

function valueInfo(name, dims) {
  return onnx.ValueInfoProto.create({
    name,
    type: {
      tensorType: {
        elemType: FLOAT,
        shape: {
          dim: dims.map((d) =>
            typeof d === "number" ? { dimValue: d } : { dimParam: d },
          ),
        },
      },
    },
  });
}

const node = (opType, input, output, attribute = []) =>
  onnx.NodeProto.create({ opType, input, output, attribute });

/** Small deterministic weights that keep the chain's values finite. */
function weights(seed) {
  const w = new Float32Array(1024 * 1024);
  let state = seed * 2654435761;
  for (let i = 0; i < w.length; i++) {
    state = (state * 1103515245 + 12345) % 2147483648;
    w[i] = (state / 2147483648 - 0.5) / 16;
  }
  return w;
}

export function separationModel({ large = false } = {}) {
  const initializer = [
    ints("axis1", [1]),
    floats("spectral_gains", [1, 4, 1, 1, 1], SPECTRAL_GAINS),
    floats("time_gains", [1, 4, 1, 1], TIME_GAINS),
  ];
  const nodes = [
    node("Unsqueeze", ["onnx::ReduceMean_1", "axis1"], ["spec5"]),
    node("Mul", ["spec5", "spectral_gains"], ["output"]),
    node("Unsqueeze", ["input", "axis1"], ["mix4"]),
  ];
  if (large) {
    initializer.push(
      ints("flat", [-1]),
      ints("start", [0]),
      ints("end", [256 * 1024]),
      ints("rows", [256, 1024]),
      floats("zero", [], [0]),
    );
    nodes.push(
      node("Reshape", ["input", "flat"], ["mix_flat"]),
      node("Slice", ["mix_flat", "start", "end"], ["mix_part"]),
      node("Reshape", ["mix_part", "rows"], ["h0"]),
    );
    const layers = 41;
    for (let i = 0; i < layers; i++) {
      initializer.push(floats(`w${i}`, [1024, 1024], weights(i + 1)));
      nodes.push(
        node("MatMul", [`h${i}`, `w${i}`], [`m${i}`]),
        node("Relu", [`m${i}`], [`h${i + 1}`]),
      );
    }
    nodes.push(
      node(
        "ReduceSum",
        [`h${layers}`],
        ["total"],
        [{ name: "keepdims", type: 2, i: 0 }],
      ),
      node("Mul", ["total", "zero"], ["nothing"]),
      node("Mul", ["mix4", "time_gains"], ["timed"]),
      node("Add", ["timed", "nothing"], ["5073"]),
    );
  } else {
    nodes.push(node("Mul", ["mix4", "time_gains"], ["5073"]));
  }
  const model = onnx.ModelProto.create({
    irVersion: 8,
    opsetImport: [{ domain: "", version: 17 }],
    producerName: "lumaro-tests",
    graph: {
      name: "separation-stand-in",
      node: nodes,
      initializer,
      input: [
        valueInfo("input", [1, 2, SEGMENT]),
        valueInfo("onnx::ReduceMean_1", [1, 4, 2048, 336]),
      ],
      output: [
        valueInfo("output", [1, 4, 4, 2048, 336]),
        valueInfo("5073", ["b", "s", "c", "t"]),
      ],
    },
  });
  return onnx.ModelProto.encode(model).finish();
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2];
  if (!out) {
    console.error("usage: make-separation-model.mjs OUT.onnx [--large]");
    process.exit(2);
  }
  writeFileSync(
    out,
    separationModel({ large: process.argv.includes("--large") }),
  );
}
