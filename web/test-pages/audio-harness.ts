// A page for browser tests and benchmarks: the audio modules on the window, plus an engine
// rendered by an offline context. Built only by the tests, never part of the app.
import { AudioEngine, type EngineContext } from "../src/audio/audioEngine";
import { concatAudioBuffers, resampleAudioBuffer, sliceAudioBuffer } from "../src/audio/bufferOps";
import { decodeAudioSmart, decodeBlob, decodeWithNativeFallback } from "../src/audio/decode";
import { encodeMp3 } from "../src/audio/mp3Export";
import { barPeaks, minMaxPeaks } from "../src/audio/peaks";
import { applyModel } from "../src/audio/separation/applyModel";
import { HtdemucsModel } from "../src/audio/separation/htdemucsModel";
import { getOrtRuntime } from "../src/audio/separation/ortRuntime";
import { prepareSeparation, separateSong } from "../src/audio/separation/separateSong";
import { accompanimentAndVocals } from "../src/audio/separation/stemMixdown";
import { createPositionStore } from "../src/audio/playPosition";
import { getSharedAudioContext } from "../src/audio/sharedContext";
import { encodeWav } from "../src/audio/wav";

/** An object URL of a 16-bit WAV whose channels hold `frame => value` for `seconds`. */
function wavUrl(rate: number, seconds: number, ...channels: ((t: number) => number)[]): string {
  const frames = Math.round(rate * seconds);
  const data = channels.map((valueAt) =>
    Float32Array.from({ length: frames }, (_, i) => valueAt(i / rate)),
  );
  return URL.createObjectURL(encodeWav(data, rate));
}

/**
 * An engine whose context is an offline one: its whole output is rendered at once, so the
 * timing of fades can be read sample by sample. `at` runs a step at a render time.
 */
function offlineEngine(channels: number, seconds: number, rate: number) {
  const ctx = new OfflineAudioContext(channels, Math.round(seconds * rate), rate);
  const resumeRendering = ctx.resume.bind(ctx);
  const suspendAt = ctx.suspend.bind(ctx);
  // Before rendering an offline context cannot be resumed; the engine's wait for it must end.
  // Its rendering is paused only at the steps' times, never when the engine falls silent.
  const context = Object.assign(ctx, {
    resume: async () => undefined,
    suspend: async () => undefined,
  }) as EngineContext;
  const engine = new AudioEngine({ createContext: () => context, position: createPositionStore() });
  engine.ensure();
  return {
    engine,
    ctx,
    at(time: number, step: () => Promise<void>): Promise<number> {
      return suspendAt(time).then(async () => {
        const now = ctx.currentTime;
        await step();
        await resumeRendering();
        return now;
      });
    },
    async render(): Promise<number[][]> {
      const rendered = await ctx.startRendering();
      return Array.from({ length: rendered.numberOfChannels }, (_, c) =>
        Array.from(rendered.getChannelData(c)),
      );
    },
  };
}

const harness = {
  accompanimentAndVocals,
  applyModel,
  AudioEngine,
  barPeaks,
  concatAudioBuffers,
  createPositionStore,
  decodeAudioSmart,
  decodeBlob,
  decodeWithNativeFallback,
  encodeMp3,
  encodeWav,
  getOrtRuntime,
  getSharedAudioContext,
  HtdemucsModel,
  minMaxPeaks,
  offlineEngine,
  prepareSeparation,
  resampleAudioBuffer,
  separateSong,
  sliceAudioBuffer,
  wavUrl,
};

declare global {
  interface Window {
    audioHarness: typeof harness;
  }
}

window.audioHarness = harness;
