import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AudioEngine, type PlayOptions } from "./audioEngine";
import { createPositionStore } from "./playPosition";
import { FakeAudioContext } from "./testSupport/fakeAudioContext";

let ctx: FakeAudioContext;
let engine: AudioEngine;

const options = (extra: Partial<PlayOptions> = {}): PlayOptions => ({
  fadeInMs: 0,
  fadeOutMs: 0,
  volume: 1,
  crossfadeMs: 0,
  ...extra,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal("fetch", async () => new Response("song"));
  vi.stubGlobal("requestAnimationFrame", () => 1);
  vi.stubGlobal("cancelAnimationFrame", () => undefined);
  ctx = new FakeAudioContext();
  engine = new AudioEngine({
    createContext: () => ctx.asEngineContext(),
    position: createPositionStore(),
  });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** The gain node of the voice created by the n-th play (the master is gains[0]). */
const voiceGain = (n = 0) => ctx.gains[1 + n].gain;

describe("stopInternal", () => {
  it.each([
    { ms: 80, rampEnd: 1.08, cleanupMs: 110 },
    { ms: 60, rampEnd: 1.06, cleanupMs: 90 },
    { ms: 5, rampEnd: 1.01, cleanupMs: 35 },
    { ms: 0, rampEnd: 1.01, cleanupMs: 30 },
    { ms: Number.NaN, rampEnd: 1.01, cleanupMs: 30 },
  ])("fades over $ms ms from the held value and lets go after $cleanupMs ms", async (c) => {
    await engine.play({ id: "a" }, "/a.mp3", options());
    ctx.currentTime = 1;
    const param = voiceGain();
    param.value = 0.8;
    const before = param.events.length;
    engine.stopInternal(c.ms);
    expect(engine.isPlaying()).toBe(false);
    const [cancel, hold, ramp] = param.events.slice(before);
    expect(cancel).toEqual(["cancel", 1]);
    expect(hold).toEqual(["set", 0.8, 1]);
    expect(ramp[0]).toBe("ramp");
    expect(ramp[1]).toBe(0.0001);
    expect(ramp[2]).toBeCloseTo(c.rampEnd, 9);
    const source = ctx.sources[0];
    vi.advanceTimersByTime(c.cleanupMs - 1);
    expect(source.disconnected).toBe(false);
    vi.advanceTimersByTime(1);
    expect([source.stops, source.disconnected, ctx.gains[1].disconnected]).toEqual([1, true, true]);
  });

  it("holds at least the floor gain when stopped during the start lead", async () => {
    await engine.play({ id: "a" }, "/a.mp3", options());
    engine.stopInternal(60);
    expect(voiceGain().events.at(-2)).toEqual(["set", 0.0001, 0]);
  });
});

describe("the end of a song", () => {
  it("ends by the end timer and ignores the ended event after it", async () => {
    ctx.decodedDuration = 2;
    const onEnded = vi.fn();
    await engine.play({ id: "a" }, "/a.mp3", options({ onEnded }));
    const source = ctx.sources[0];
    const handler = source.onended;
    // The voice ends 30 ms lead + 2 s after it was scheduled.
    vi.advanceTimersByTime(2000);
    expect(onEnded).not.toHaveBeenCalled();
    vi.advanceTimersByTime(31);
    expect(onEnded).toHaveBeenCalledTimes(1);
    handler?.();
    expect(onEnded).toHaveBeenCalledTimes(1);
    expect(engine.isPlaying()).toBe(false);
  });

  it("ends by the ended event before the timer", async () => {
    const onEnded = vi.fn();
    await engine.play({ id: "a" }, "/a.mp3", options({ onEnded }));
    ctx.sources[0].onended?.();
    vi.runAllTimers();
    expect(onEnded).toHaveBeenCalledTimes(1);
  });

  it("calls nothing for a voice that was stopped or replaced", async () => {
    const onEnded = vi.fn();
    await engine.play({ id: "a" }, "/a.mp3", options({ onEnded }));
    const handler = ctx.sources[0].onended;
    engine.pause();
    handler?.();
    await engine.play({ id: "b" }, "/b.mp3", options({ onEnded }));
    const replaced = ctx.sources[1].onended;
    await engine.play({ id: "c" }, "/c.mp3", options());
    replaced?.();
    vi.advanceTimersByTime(20000);
    expect(onEnded).not.toHaveBeenCalled();
  });

  it("never ends a looping voice by itself", async () => {
    const onEnded = vi.fn();
    await engine.play({ id: "a", segment_start_ms: 1000, segment_end_ms: 4000 }, "/a.mp3", {
      ...options({ onEnded, playMode: "loop" }),
    });
    const source = ctx.sources[0];
    source.onended?.();
    vi.advanceTimersByTime(60000);
    expect(onEnded).not.toHaveBeenCalled();
    expect(engine.isPlaying()).toBe(true);
    expect([source.loop, source.loopStart, source.loopEnd, source.startArgs]).toEqual([
      true,
      1,
      4,
      [0.03, 1],
    ]);
  });
});

describe("setVolume", () => {
  it("does nothing before the context exists", () => {
    engine.setVolume(0.5);
    expect(ctx.gains).toHaveLength(0);
  });

  it.each([
    [0.5, 0.5],
    [1.5, 1],
    [-1, 0],
  ])("moves the master toward %d as %d with a 20 ms time constant", (v, target) => {
    engine.ensure();
    ctx.currentTime = 3;
    engine.setVolume(v);
    expect(ctx.gains[0].gain.events).toEqual([["target", target, 3, 0.02]]);
  });

  it("is brought by every play", async () => {
    await engine.play({ id: "a" }, "/a.mp3", options({ volume: 0.25 }));
    expect(ctx.gains[0].gain.events).toEqual([["target", 0.25, 0, 0.02]]);
  });
});

describe("play", () => {
  it("schedules the source and the gain 30 ms ahead", async () => {
    ctx.decodedDuration = 10;
    ctx.currentTime = 5;
    await engine.play({ id: "a", segment_start_ms: 2000, segment_end_ms: 6000 }, "/a.mp3", {
      ...options({ fadeInMs: 1000, fadeOutMs: 500, gainDb: 6 }),
    });
    const target = Math.pow(10, 6 / 20);
    expect(ctx.sources[0].startArgs).toEqual([5.03, 2, 4]);
    const events = voiceGain().events;
    expect(events.map((e) => e[0])).toEqual(["set", "ramp", "set", "ramp"]);
    expect(events[0]).toEqual(["set", 0.0001, 5.03]);
    expect(events[1][1]).toBeCloseTo(target, 9);
    expect(events[1][2]).toBeCloseTo(6.03, 9);
    expect(events[2][1]).toBeCloseTo(target, 9);
    expect(events[2][2]).toBeCloseTo(8.53, 9);
    expect(events[3][1]).toBe(0.0001);
    expect(events[3][2]).toBeCloseTo(9.03, 9);
  });

  it("reports a failed decode through onError and starts nothing", async () => {
    ctx.decodeAudioData = async () => {
      throw new Error("undecodable");
    };
    const onError = vi.fn();
    await engine.play({ id: "a" }, "/a.mp3", options({ onError }));
    expect(onError).toHaveBeenCalledWith(new Error("undecodable"));
    expect(ctx.sources).toHaveLength(0);
    expect(engine.currentSong()).toBeNull();
  });
});

describe("the context in silence", () => {
  it("is suspended 4 s after the first wake when nothing plays", async () => {
    await engine.resume();
    vi.advanceTimersByTime(3999);
    expect(ctx.state).toBe("running");
    vi.advanceTimersByTime(1);
    expect(ctx.state).toBe("suspended");
  });

  it("keeps running while a song sounds and is suspended 4 s after it is paused", async () => {
    await engine.play({ id: "a" }, "/a.mp3", options());
    vi.advanceTimersByTime(8000);
    expect(ctx.state).toBe("running");
    engine.pause();
    vi.advanceTimersByTime(3999);
    expect(ctx.state).toBe("running");
    vi.advanceTimersByTime(1);
    expect(ctx.state).toBe("suspended");
  });

  it("is suspended 4 s after a song ends by itself", async () => {
    ctx.decodedDuration = 2;
    await engine.play({ id: "a" }, "/a.mp3", options());
    vi.advanceTimersByTime(2031);
    expect(engine.isPlaying()).toBe(false);
    vi.advanceTimersByTime(3990);
    expect(ctx.state).toBe("running");
    vi.advanceTimersByTime(10);
    expect(ctx.state).toBe("suspended");
  });

  it("is not suspended under a decode that takes longer than the delay", async () => {
    let decoded: () => void = () => undefined;
    const original = ctx.decodeAudioData.bind(ctx);
    ctx.decodeAudioData = () => new Promise((resolve) => (decoded = () => resolve(original())));
    await engine.resume();
    const playing = engine.play({ id: "a" }, "/a.mp3", options());
    await vi.advanceTimersByTimeAsync(10000);
    expect(ctx.state).toBe("running");
    decoded();
    await playing;
    expect(engine.isPlaying()).toBe(true);
    vi.advanceTimersByTime(10000);
    expect(ctx.state).toBe("running");
  });

  it("is resumed by the next play before its voice is scheduled", async () => {
    await engine.resume();
    vi.advanceTimersByTime(4000);
    await Promise.resolve();
    expect(ctx.state).toBe("suspended");
    const states: string[] = [];
    const createBufferSource = ctx.createBufferSource.bind(ctx);
    ctx.createBufferSource = () => {
      states.push(ctx.state);
      return createBufferSource();
    };
    await engine.play({ id: "a" }, "/a.mp3", options());
    expect(states).toEqual(["running"]);
  });
});

describe("the position while a song sounds", () => {
  it("is published when the finest reader's step turns, at most 30 times a second", async () => {
    const position = createPositionStore();
    engine = new AudioEngine({ createContext: () => ctx.asEngineContext(), position });
    const seen: number[] = [];
    position.subscribe(() => seen.push(position.getSnapshot()), 250);
    await engine.play({ id: "a" }, "/a.mp3", options());
    for (let t = 0; t < 200; t++) {
      ctx.currentTime += 0.01;
      vi.advanceTimersByTime(10);
    }
    // 2 s of playback read in steps of 250 ms: about one publish per step, not one per frame.
    expect(seen.length).toBeGreaterThanOrEqual(7);
    expect(seen.length).toBeLessThanOrEqual(10);
  });

  it("is published at least once a second with no reader, for the store's coarse position", async () => {
    const ticks: number[] = [];
    engine.onTick = (ms) => ticks.push(ms);
    await engine.play({ id: "a" }, "/a.mp3", options());
    for (let t = 0; t < 300; t++) {
      ctx.currentTime += 0.01;
      vi.advanceTimersByTime(10);
    }
    expect(ticks.length).toBeGreaterThanOrEqual(3);
    expect(ticks.length).toBeLessThanOrEqual(4);
  });
});
