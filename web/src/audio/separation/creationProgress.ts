// The engine says nothing while it builds its session, which takes from seconds to most of a
// minute. The text stays, and the bar keeps creeping from 35 toward 40, so the wait shows as
// work under way rather than a stall.
import type { ProgressReport } from "./modelWeights";

export const CREATION_TEXT = "初始化推理引擎…";
const START = 35;
const ROOM = 5;
/** After this long the bar has covered about two thirds of its room. */
const TIME_CONSTANT_MS = 20_000;
const TICK_MS = 250;

export function creationPercent(elapsedMs: number): number {
  return START + ROOM * (1 - Math.exp(-elapsedMs / TIME_CONSTANT_MS));
}

/** Reports the text at 35 and then every tick; the returned stop gives the last percentage. */
export function startCreationProgress(progress: ProgressReport): () => number {
  const started = performance.now();
  let percent = START;
  progress(CREATION_TEXT, percent);
  const timer = setInterval(() => {
    percent = creationPercent(performance.now() - started);
    progress(CREATION_TEXT, percent);
  }, TICK_MS);
  return () => {
    clearInterval(timer);
    return percent;
  };
}
