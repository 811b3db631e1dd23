// The separation model over one inference session, bound to its tensors by position.
import type { SeparationModel } from "./applyModel";
import { graphWithExternalWeights, WEIGHTS_FILE } from "./externalWeights";
import { loadOrt, type OrtModule, type OrtSession } from "./ortRuntime";
import type { FloatTensor } from "./tensors";

/** The engine could make no session of the bytes: a damaged file, or not the separation model. */
export class UnusableModelError extends Error {}

export class HtdemucsModel implements SeparationModel {
  readonly sources = ["drums", "bass", "other", "vocals"] as const;
  readonly audioChannels = 2;
  readonly samplerate = 44100;
  readonly segment = 7.8;

  private constructor(
    readonly ort: OrtModule,
    readonly session: OrtSession,
    readonly inputNames: readonly string[],
    readonly outputNames: readonly string[],
  ) {}

  static async init(weights: Uint8Array, providers: string[]): Promise<HtdemucsModel> {
    // The module address is imported once per page, so this is the configured instance.
    const ort = await loadOrt();
    const graph = graphWithExternalWeights(weights);
    const whole = () => ort.InferenceSession.create(weights, { executionProviders: providers });
    // A graph the engine will not take this way still gets the whole file.
    const session = await (
      graph
        ? ort.InferenceSession.create(graph, {
            executionProviders: providers,
            externalData: [{ path: WEIGHTS_FILE, data: weights }],
          }).catch(whole)
        : whole()
    ).catch((error: unknown) => {
      const detail = error instanceof Error ? error.message : String(error);
      throw new UnusableModelError(`分离模型无法加载：${detail}`);
    });
    return new HtdemucsModel(ort, session, session.inputNames, session.outputNames);
  }

  validLength(length: number): number {
    const training = Math.floor(this.segment * this.samplerate);
    if (length > training) {
      throw new Error(`Given length ${length} is longer than training length ${training}`);
    }
    return training;
  }

  async forward(mix: FloatTensor, spectrogram: FloatTensor) {
    const { Tensor } = this.ort;
    const results = await this.session.run({
      [this.inputNames[0]]: new Tensor("float32", mix.data, mix.shape),
      [this.inputNames[1]]: new Tensor("float32", spectrogram.data, spectrogram.shape),
    });
    const asTensor = (name: string): FloatTensor => {
      const t = results[name];
      return { data: t.data as Float32Array, shape: [...t.dims] };
    };
    return { outX: asTensor(this.outputNames[0]), outXt: asTensor(this.outputNames[1]) };
  }
}
