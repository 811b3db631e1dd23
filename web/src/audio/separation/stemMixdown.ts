// The model as two sources, accompaniment (drums + bass + other) and vocals, summed right at
// its outputs. Everything after the model is linear, so the stems are the same as summing
// afterwards, while the pipeline transforms and keeps half as much.
import type { SeparationModel } from "./applyModel";
import { freeNow, sizeOf, type FloatTensor } from "./tensors";

export const MIXDOWN_SOURCES = ["accompaniment", "vocals"] as const;

/**
 * [B, S, ...] → [B, 2, ...] in the front of the same array: every source but the vocals summed,
 * then the vocals. Both sums of an element are taken before either is written, and batch b is
 * written only over batches before it, so nothing is overwritten before it is read.
 */
function sumSourcesInPlace(t: FloatTensor, vocalsIndex: number): FloatTensor {
  const [batch, sources, ...rest] = t.shape;
  const plane = sizeOf(rest);
  const { data } = t;
  for (let b = 0; b < batch; b++) {
    const from = b * sources * plane;
    const to = 2 * b * plane;
    for (let i = 0; i < plane; i++) {
      let acc = 0;
      for (let s = 0; s < sources; s++) {
        if (s !== vocalsIndex) acc = Math.fround(acc + data[from + s * plane + i]);
      }
      const vocals = data[from + vocalsIndex * plane + i];
      data[to + i] = acc;
      data[to + plane + i] = vocals;
    }
  }
  return { data: data.subarray(0, 2 * batch * plane), shape: [batch, 2, ...rest] };
}

/**
 * `beforeSegment` runs ahead of every inference (the worker checks for a cancel there). The sums
 * of one inference last until the next.
 */
export function accompanimentAndVocals(
  model: SeparationModel,
  beforeSegment: () => Promise<void> = async () => undefined,
): SeparationModel {
  const vocalsIndex = model.sources.indexOf("vocals");
  // The four sources' outputs are new arrays every time, and the largest of a segment: the sums
  // go into them, and they are freed once the pipeline is done with them, or at the latest
  // before the next inference makes new ones.
  let last: FloatTensor[] = [];
  const release = () => {
    last.forEach((t) => freeNow(t.data));
    last = [];
  };
  return {
    sources: MIXDOWN_SOURCES,
    samplerate: model.samplerate,
    segment: model.segment,
    validLength: (length) => model.validLength(length),
    async forward(mix, spectrogram) {
      await beforeSegment();
      release();
      const { outX, outXt } = await model.forward(mix, spectrogram);
      last = [outX, outXt];
      return {
        outX: sumSourcesInPlace(outX, vocalsIndex),
        outXt: sumSourcesInPlace(outXt, vocalsIndex),
      };
    },
    release,
  };
}
