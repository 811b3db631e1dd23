// Runs a separation model over a whole song: overlapping segments, each with its spectrogram
// and its inverse, joined by a weighted overlap-add.
import { ChunkView, segmentWeights } from "./chunks";
import { specToWave, spectrogram } from "./stft";
import {
  addTensors,
  centreTrim,
  joinChannels,
  lastAxis,
  packComplexAsChannels,
  unpackComplexChannels,
  zeros,
  type FloatTensor,
} from "./tensors";

export interface SeparationModel {
  readonly sources: readonly string[];
  readonly samplerate: number;
  readonly segment: number;
  validLength(length: number): number;
  forward(
    mix: FloatTensor,
    spectrogram: FloatTensor,
  ): Promise<{ outX: FloatTensor; outXt: FloatTensor }>;
}

export type ChunkProgress = (done: number, total: number) => void;

export interface AudioRecord {
  channelData: Float32Array[];
  sampleRate: number;
}

/** One segment: padded to the model's length, inferred, and trimmed back to its own length. */
export async function separateChunk(
  model: SeparationModel,
  chunk: ChunkView,
): Promise<FloatTensor> {
  const n = chunk.length;
  const mix = chunk.padded(model.validLength(n));
  const spec = packComplexAsChannels(spectrogram(mix));
  const { outX, outXt } = await model.forward(mix, spec);
  const wave = specToWave(unpackComplexChannels(outX), lastAxis(mix));
  return centreTrim(addTensors(outXt, wave), n);
}

/** mix [1, C, N] → [1, S, C, N]. */
export async function applyOverlapAdd(
  model: SeparationModel,
  mix: FloatTensor,
  progress: ChunkProgress | undefined,
  overlap: number,
): Promise<FloatTensor> {
  const sources = model.sources.length;
  const channels = mix.shape[1];
  const total = lastAxis(mix);
  const out = zeros([1, sources, channels, total]);
  const weightSum = new Float32Array(total);
  const segment = Math.floor(model.samplerate * model.segment);
  const stride = Math.floor((1 - overlap) * segment);
  const weights = segmentWeights(segment);
  const chunks = Math.ceil(total / stride);
  progress?.(0, chunks);
  let done = 0;
  for (let offset = 0; offset < total; offset += stride) {
    const view = new ChunkView(mix, offset, segment);
    const count = view.length;
    const y = await separateChunk(model, view);
    for (let row = 0; row < sources * channels; row++) {
      const source = y.data.subarray(row * count, (row + 1) * count);
      const target = out.data.subarray(row * total + offset, row * total + offset + count);
      for (let t = 0; t < count; t++) target[t] += weights[t] * source[t];
    }
    for (let t = 0; t < count; t++) weightSum[offset + t] += weights[t];
    progress?.(++done, chunks);
  }
  for (let row = 0; row < sources * channels; row++) {
    const target = out.data.subarray(row * total, (row + 1) * total);
    for (let p = 0; p < total; p++) target[p] /= weightSum[p];
  }
  return out;
}

/** Source name → its channels (views into the one result buffer), in the model's order. */
export async function applyModel(
  model: SeparationModel,
  input: AudioRecord,
  progress?: ChunkProgress,
  overlap = 0.25,
): Promise<Map<string, AudioRecord>> {
  const channels = input.channelData.length;
  const n = input.channelData[0].length;
  const mix: FloatTensor = { data: joinChannels(input.channelData), shape: [1, channels, n] };
  const result = await applyOverlapAdd(model, mix, progress, overlap);
  const stems = new Map<string, AudioRecord>();
  model.sources.forEach((name, s) => {
    const channelData = Array.from({ length: channels }, (_, c) =>
      result.data.subarray((s * channels + c) * n, (s * channels + c + 1) * n),
    );
    stems.set(name, { channelData, sampleRate: input.sampleRate });
  });
  return stems;
}
