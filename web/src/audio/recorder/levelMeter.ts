// Peak holds and the 256-value peak history shared by both recorders.
import { toDbfs } from "./dbfs";
import type { LevelReport } from "./types";

export const WAVE_LENGTH = 256;
const HOLD_DECAY = 0.96;
// The meters' floor: a level above it counts as signal.
const SIGNAL_LEVEL = 0.001;

export class LevelMeter {
  readonly wave = new Float32Array(WAVE_LENGTH);
  wavePos = 0;
  peakHoldL = 0;
  peakHoldR = 0;
  heardSignal = false;

  measure(rms: number, peak: number, clip: boolean): LevelReport {
    this.peakHoldL = Math.max(peak, this.peakHoldL * HOLD_DECAY);
    this.peakHoldR = Math.max(peak, this.peakHoldR * HOLD_DECAY);
    this.wave[this.wavePos % WAVE_LENGTH] = Math.min(1, peak);
    this.wavePos += 1;
    if (peak > SIGNAL_LEVEL) this.heardSignal = true;
    const level = toDbfs(rms);
    return {
      l: level,
      r: level,
      peakL: toDbfs(this.peakHoldL),
      peakR: toDbfs(this.peakHoldR),
      clip,
      wave: this.wave,
      wavePos: this.wavePos,
    };
  }
}
