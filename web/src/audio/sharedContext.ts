// The one audio context every decode uses. The playback engine registers its own context here
// once it exists; until then a context is made on demand.

type AudioContextConstructor = new (options?: AudioContextOptions) => AudioContext;

declare global {
  interface Window {
    webkitAudioContext?: AudioContextConstructor;
  }
}

/** The standard constructor, else the prefixed one of older web views. */
export function audioContextConstructor(): AudioContextConstructor {
  const constructor = globalThis.AudioContext ?? globalThis.window?.webkitAudioContext;
  if (!constructor) throw new Error("Web Audio is not available");
  return constructor;
}

let shared: BaseAudioContext | null = null;

/** Makes `ctx` the shared context, closing a different one that is still open. */
export function setSharedAudioContext(ctx: BaseAudioContext): void {
  if (shared && shared !== ctx && shared.state !== "closed" && "close" in shared) {
    void (shared as AudioContext).close().catch(() => undefined);
  }
  shared = ctx;
}

/** The shared context, created with the latency hint "playback" when none is open. */
export function getSharedAudioContext(): BaseAudioContext {
  if (!shared || shared.state === "closed") {
    const Constructor = audioContextConstructor();
    shared = new Constructor({ latencyHint: "playback" });
  }
  return shared;
}
