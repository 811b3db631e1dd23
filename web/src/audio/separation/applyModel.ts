// Runs a separation model over a whole song: overlapping segments, each with its spectrogram
// and its inverse, joined by a weighted overlap-add.
import { ChunkView, segmentWeights } from "./chunks";
import { NO_SCRATCH, reusedBuffers, type Scratch } from "./scratch";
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

/** A song as the pipeline reads it, a stretch at a time, so it need not be held whole. */
export interface SongReader {
  readonly channels: number;
  readonly length: number;
  /** A tensor [1, C, L] holding at least samples [from, to) of every channel, and where it starts. */
  read(from: number, to: number): Promise<{ window: FloatTensor; start: number }>;
}

/**
 * One segment: padded to the model's length, inferred, and trimmed back to its own length. With
 * reused buffers the result lasts until the next segment.
 */
export async function separateChunk(
  model: SeparationModel,
  chunk: ChunkView,
  scratch: Scratch = NO_SCRATCH,
): Promise<FloatTensor> {
  const n = chunk.length;
  const mix = chunk.padded(model.validLength(n), scratch.tensor("mix"));
  const spec = packComplexAsChannels(spectrogram(mix, scratch), scratch.tensor("spec"));
  const { outX, outXt } = await model.forward(mix, spec);
  const spectral = unpackComplexChannels(outX, scratch.complex("outX"));
  const wave = specToWave(spectral, lastAxis(mix), scratch);
  return centreTrim(addTensors(outXt, wave, scratch.tensor("sum")), n, scratch.tensor("trimmed"));
}

/**
 * song [C, N] → [1, S, C, N]. Each stretch of the output is divided by its weight sum as soon as
 * no later segment reaches it, so the sums are kept for one segment's span only.
 */
export async function applyOverlapAdd(
  model: SeparationModel,
  song: SongReader,
  progress: ChunkProgress | undefined,
  overlap: number,
): Promise<FloatTensor> {
  const sources = model.sources.length;
  const { channels, length: total } = song;
  const out = zeros([1, sources, channels, total]);
  const segment = Math.floor(model.samplerate * model.segment);
  const stride = Math.floor((1 - overlap) * segment);
  const weights = segmentWeights(segment);
  const scratch = reusedBuffers();
  // weightSum[t] belongs to sample offset + t of the song.
  const weightSum = new Float32Array(segment);
  const chunks = Math.ceil(total / stride);
  progress?.(0, chunks);
  let done = 0;
  for (let offset = 0; offset < total; offset += stride) {
    const count = Math.min(total - offset, segment);
    const padded = model.validLength(count);
    // Only the stretch the segment takes in once padded about its centre to the model's length.
    const first = offset - Math.floor((padded - count) / 2);
    const { window, start } = await song.read(Math.max(0, first), Math.min(total, first + padded));
    const view = new ChunkView(window, offset - start, segment);
    const y = await separateChunk(model, view, scratch);
    for (let row = 0; row < sources * channels; row++) {
      const source = y.data.subarray(row * count, (row + 1) * count);
      const target = out.data.subarray(row * total + offset, row * total + offset + count);
      for (let t = 0; t < count; t++) target[t] += weights[t] * source[t];
    }
    for (let t = 0; t < count; t++) weightSum[t] += weights[t];
    // The next segment starts a stride on, so everything before it is complete.
    const settled = Math.min(stride, count);
    for (let row = 0; row < sources * channels; row++) {
      const target = out.data.subarray(row * total + offset, row * total + offset + settled);
      for (let t = 0; t < settled; t++) target[t] /= weightSum[t];
    }
    weightSum.copyWithin(0, settled);
    weightSum.fill(0, segment - settled);
    progress?.(++done, chunks);
  }
  return out;
}

/** Source name → its channels (views into the one result buffer), in the model's order. */
export async function separateStems(
  model: SeparationModel,
  song: SongReader,
  sampleRate: number,
  progress?: ChunkProgress,
  overlap = 0.25,
): Promise<Map<string, AudioRecord>> {
  const { channels, length: n } = song;
  const result = await applyOverlapAdd(model, song, progress, overlap);
  const stems = new Map<string, AudioRecord>();
  model.sources.forEach((name, s) => {
    const channelData = Array.from({ length: channels }, (_, c) =>
      result.data.subarray((s * channels + c) * n, (s * channels + c + 1) * n),
    );
    stems.set(name, { channelData, sampleRate });
  });
  return stems;
}

/** A song held in memory: every read is the whole of it. */
export function songInMemory(channelData: readonly Float32Array[]): SongReader {
  const length = channelData[0].length;
  const window: FloatTensor = {
    data: joinChannels(channelData),
    shape: [1, channelData.length, length],
  };
  return {
    channels: channelData.length,
    length,
    read: async () => ({ window, start: 0 }),
  };
}

export function applyModel(
  model: SeparationModel,
  input: AudioRecord,
  progress?: ChunkProgress,
  overlap = 0.25,
): Promise<Map<string, AudioRecord>> {
  return separateStems(model, songInMemory(input.channelData), input.sampleRate, progress, overlap);
}
