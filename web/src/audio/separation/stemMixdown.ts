// The model as two sources, accompaniment (drums + bass + other) and vocals, summed right at
// its outputs. Everything after the model is linear, so the stems are the same as summing
// afterwards, while the pipeline transforms and keeps half as much.
import type { SeparationModel } from "./applyModel";
import { reusedBuffers } from "./scratch";
import { freeNow, sizeOf, type Allocate, type FloatTensor } from "./tensors";

export const MIXDOWN_SOURCES = ["accompaniment", "vocals"] as const;

/** [B, S, ...] → [B, 2, ...]: every source but the vocals summed, then the vocals. */
function sumSources(t: FloatTensor, vocalsIndex: number, into: Allocate): FloatTensor {
  const [batch, sources, ...rest] = t.shape;
  const plane = sizeOf(rest);
  const out = into([batch, 2, ...rest]);
  for (let b = 0; b < batch; b++) {
    const from = b * sources * plane;
    const acc = out.data.subarray(2 * b * plane, (2 * b + 1) * plane);
    for (let s = 0; s < sources; s++) {
      const source = t.data.subarray(from + s * plane, from + (s + 1) * plane);
      if (s === vocalsIndex) out.data.set(source, (2 * b + 1) * plane);
      else for (let i = 0; i < plane; i++) acc[i] += source[i];
    }
  }
  return out;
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
  const scratch = reusedBuffers();
  return {
    sources: MIXDOWN_SOURCES,
    samplerate: model.samplerate,
    segment: model.segment,
    validLength: (length) => model.validLength(length),
    async forward(mix, spectrogram) {
      await beforeSegment();
      const { outX, outXt } = await model.forward(mix, spectrogram);
      const summed = {
        outX: sumSources(outX, vocalsIndex, scratch.tensor("outX")),
        outXt: sumSources(outXt, vocalsIndex, scratch.tensor("outXt")),
      };
      // The four sources' outputs are new arrays every time, and the largest of a segment.
      freeNow(outX.data);
      freeNow(outXt.data);
      return summed;
    },
  };
}
