// Runs a separation model over a whole song: overlapping segments, each with its spectrogram
// and its inverse, joined by a weighted overlap-add.
import { ChunkView, segmentWeights } from "./chunks";
import { NO_SCRATCH, reusedBuffers, type Scratch } from "./scratch";
import { specToWave, spectrogram } from "./stft";
import { addTensors, centreTrim, joinChannels, lastAxis, zeros, type FloatTensor } from "./tensors";

export interface SeparationModel {
  readonly sources: readonly string[];
  readonly samplerate: number;
  readonly segment: number;
  validLength(length: number): number;
  forward(
    mix: FloatTensor,
    spectrogram: FloatTensor,
  ): Promise<{ outX: FloatTensor; outXt: FloatTensor }>;
  /** Lets go of the last forward's outputs: the pipeline has taken what it needs from them. */
  release?(): void;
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
  /**
   * A tensor [1, C, L] holding at least samples [from, to) of every channel, and where it starts.
   * It lasts until the next read.
   */
  read(from: number, to: number): Promise<{ window: FloatTensor; start: number }>;
}

/**
 * One segment: padded to the model's length, inferred, and trimmed back to its own length. With
 * reused buffers the result lasts until the next segment. Each stage's buffers go as soon as the
 * stage is over, so the model's outputs, the largest, meet as few others as can be.
 */
export async function separateChunk(
  model: SeparationModel,
  chunk: ChunkView,
  scratch: Scratch = NO_SCRATCH,
): Promise<FloatTensor> {
  const n = chunk.length;
  const mix = chunk.padded(model.validLength(n), scratch.tensor("mix"));
  const length = lastAxis(mix);
  const { outX, outXt } = await model.forward(mix, spectrogram(mix, scratch));
  // The engine has its own copies of the inputs.
  scratch.release("mix", "spectrogram");
  const sum = addTensors(outXt, specToWave(outX, length, scratch), scratch.tensor("sum"));
  scratch.release("specToWave");
  model.release?.();
  return centreTrim(sum, n, scratch.tensor("trimmed"));
}

/** A finished stretch of the output, [1, S, C, count], and the song sample it starts at. */
export type StretchSink = (stretch: FloatTensor, start: number) => void | Promise<void>;

/**
 * song [C, N] → stretches of [1, S, C, ·] in order, each handed on as soon as no later segment
 * reaches it, divided by its weight sum. Only one segment's span of sums and output is kept; a
 * stretch lasts until the sink returns.
 */
export async function overlapAddStretches(
  model: SeparationModel,
  song: SongReader,
  progress: ChunkProgress | undefined,
  overlap: number,
  sink: StretchSink,
): Promise<void> {
  const sources = model.sources.length;
  const { channels, length: total } = song;
  const rows = sources * channels;
  const segment = Math.floor(model.samplerate * model.segment);
  const stride = Math.floor((1 - overlap) * segment);
  const weights = segmentWeights(segment);
  const scratch = reusedBuffers();
  // Sample t of each row, and weightSum[t], belong to sample offset + t of the song.
  const sums = new Float32Array(rows * segment);
  const weightSum = new Float32Array(segment);
  const finished = new Float32Array(rows * Math.min(stride, total));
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
    for (let row = 0; row < rows; row++) {
      const source = y.data.subarray(row * count, (row + 1) * count);
      const target = sums.subarray(row * segment, row * segment + count);
      for (let t = 0; t < count; t++) target[t] += weights[t] * source[t];
    }
    for (let t = 0; t < count; t++) weightSum[t] += weights[t];
    // The next segment starts a stride on, so everything before it is complete.
    const settled = Math.min(stride, count);
    const stretch = finished.subarray(0, rows * settled);
    for (let row = 0; row < rows; row++) {
      const from = sums.subarray(row * segment, row * segment + settled);
      const target = stretch.subarray(row * settled, (row + 1) * settled);
      for (let t = 0; t < settled; t++) target[t] = from[t] / weightSum[t];
      sums.copyWithin(row * segment, row * segment + settled, (row + 1) * segment);
      sums.fill(0, (row + 1) * segment - settled, (row + 1) * segment);
    }
    weightSum.copyWithin(0, settled);
    weightSum.fill(0, segment - settled);
    await sink({ data: stretch, shape: [1, sources, channels, settled] }, offset);
    progress?.(++done, chunks);
  }
}

/** song [C, N] → [1, S, C, N], the stretches gathered into one buffer. */
export async function applyOverlapAdd(
  model: SeparationModel,
  song: SongReader,
  progress: ChunkProgress | undefined,
  overlap: number,
): Promise<FloatTensor> {
  const rows = model.sources.length * song.channels;
  const total = song.length;
  const out = zeros([1, model.sources.length, song.channels, total]);
  await overlapAddStretches(model, song, progress, overlap, ({ data, shape }, start) => {
    const count = shape[3];
    for (let row = 0; row < rows; row++) {
      out.data.set(data.subarray(row * count, (row + 1) * count), row * total + start);
    }
  });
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
