import { describe, expect, it } from "vitest";
import { bufferOf } from "../../audio/testSupport/fakeAudioBuffer";
import {
  EMPTY_HISTORY,
  HISTORY_STEPS,
  pushHistory,
  redoClip,
  undoClip,
  type ClipHistory,
} from "./clipHistory";

const clipOf = (frames: number, marker = 0) => bufferOf(10, new Array(frames).fill(marker));

function editTimes(count: number, frames = 4) {
  let history: ClipHistory = EMPTY_HISTORY;
  const clips = Array.from({ length: count + 1 }, (_, i) => clipOf(frames, i));
  for (let i = 0; i < count; i++) history = pushHistory(history, clips[i]);
  return { history, clips, current: clips[count] };
}

describe("clip history", () => {
  it("drops the oldest entry at the twenty-sixth edit and undoes 25 steps at most", () => {
    const { history, clips, current } = editTimes(26);
    expect(history.undo).toHaveLength(HISTORY_STEPS);
    expect(history.undo[0]).toBe(clips[1]);
    let state = { history, clip: current };
    let steps = 0;
    for (
      let step = undoClip(state.history, state.clip);
      step;
      step = undoClip(state.history, state.clip)
    ) {
      state = step;
      steps++;
    }
    expect(steps).toBe(25);
    expect(state.clip).toBe(clips[1]);
  });

  it("undoes and redoes in order, and a new edit empties the redo side", () => {
    const { history, clips, current } = editTimes(3);
    const back = undoClip(history, current)!;
    expect(back.clip).toBe(clips[2]);
    const forth = redoClip(back.history, back.clip)!;
    expect(forth.clip).toBe(current);
    expect(forth.history.undo).toEqual(history.undo);
    const again = undoClip(forth.history, forth.clip)!;
    expect(pushHistory(again.history, again.clip).redo).toEqual([]);
  });

  it("has nothing to undo or redo when empty", () => {
    expect(undoClip(EMPTY_HISTORY, clipOf(1))).toBeNull();
    expect(redoClip(EMPTY_HISTORY, clipOf(1))).toBeNull();
  });

  it("keeps fewer steps of long clips so the history stays within its byte budget", () => {
    // Each entry of 100 mono frames holds 400 bytes.
    const limits = { steps: 25, bytes: 1000 };
    let history: ClipHistory = EMPTY_HISTORY;
    const clips = Array.from({ length: 5 }, (_, i) => clipOf(100, i));
    for (const clip of clips) history = pushHistory(history, clip, limits);
    expect(history.undo).toEqual([clips[3], clips[4]]);
    // A single clip over the budget still leaves one step back.
    const huge = clipOf(1000);
    expect(pushHistory(history, huge, limits).undo).toEqual([huge]);
  });
});
