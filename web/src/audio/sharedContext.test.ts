import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

class FakeContext {
  static made: FakeContext[] = [];
  state: AudioContextState = "running";
  readonly close = vi.fn(async () => {
    this.state = "closed";
  });
  constructor(readonly options?: AudioContextOptions) {
    FakeContext.made.push(this);
  }
}

const asContext = (ctx: FakeContext) => ctx as unknown as AudioContext;

describe("shared audio context", () => {
  beforeEach(() => {
    FakeContext.made = [];
    vi.stubGlobal("AudioContext", FakeContext);
    vi.resetModules();
  });
  afterEach(() => vi.unstubAllGlobals());

  const load = () => import("./sharedContext");

  it("creates one playback context on demand and reuses it", async () => {
    const { getSharedAudioContext } = await load();
    const first = getSharedAudioContext();
    expect(getSharedAudioContext()).toBe(first);
    expect(FakeContext.made).toHaveLength(1);
    expect(FakeContext.made[0].options).toEqual({ latencyHint: "playback" });
  });

  it("replaces a closed context", async () => {
    const { getSharedAudioContext } = await load();
    const first = getSharedAudioContext();
    await (first as AudioContext).close();
    expect(getSharedAudioContext()).not.toBe(first);
    expect(FakeContext.made).toHaveLength(2);
  });

  it("closes the context it replaces, but not the one registered again", async () => {
    const { getSharedAudioContext, setSharedAudioContext } = await load();
    const made = getSharedAudioContext() as unknown as FakeContext;
    const engine = new FakeContext();
    setSharedAudioContext(asContext(engine));
    setSharedAudioContext(asContext(engine));
    expect(made.close).toHaveBeenCalledTimes(1);
    expect(engine.close).not.toHaveBeenCalled();
    expect(getSharedAudioContext()).toBe(engine);
  });

  it("does not close a replaced context twice", async () => {
    const { setSharedAudioContext } = await load();
    const closed = new FakeContext();
    closed.state = "closed";
    setSharedAudioContext(asContext(closed));
    setSharedAudioContext(asContext(new FakeContext()));
    expect(closed.close).not.toHaveBeenCalled();
  });

  it("falls back to the prefixed constructor", async () => {
    vi.stubGlobal("AudioContext", undefined);
    vi.stubGlobal("webkitAudioContext", FakeContext);
    const { getSharedAudioContext } = await load();
    expect(getSharedAudioContext()).toBeInstanceOf(FakeContext);
  });
});
