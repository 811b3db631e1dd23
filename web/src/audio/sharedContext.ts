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
// Whether the shared context is one made here rather than one a caller registered.
let madeHere = false;

function closeIfOpen(ctx: BaseAudioContext): void {
  if (ctx.state !== "closed" && "close" in ctx) {
    void (ctx as AudioContext).close().catch(() => undefined);
  }
}

/** Makes `ctx` the shared context, closing a different one that is still open. */
export function setSharedAudioContext(ctx: BaseAudioContext): void {
  if (shared && shared !== ctx) closeIfOpen(shared);
  shared = ctx;
  madeHere = false;
}

/**
 * A context whose decode never answered decodes nothing more: the next decode gets a new one.
 * A registered context (the player's) is left open, since its voices may still be sounding.
 */
export function replaceSharedAudioContext(stuck: BaseAudioContext): void {
  if (shared !== stuck) return;
  if (madeHere) closeIfOpen(stuck);
  shared = null;
}

/** The shared context, created with the latency hint "playback" when none is open. */
export function getSharedAudioContext(): BaseAudioContext {
  if (!shared || shared.state === "closed") {
    const Constructor = audioContextConstructor();
    shared = new Constructor({ latencyHint: "playback" });
    madeHere = true;
  }
  return shared;
}
