// The segment editor's preview: its own audio context, straight to the output at full level.
// The context lives for one opening of the editor and is closed with it.
import { audioContextConstructor } from "../../audio/sharedContext";

export type PreviewContext = Pick<
  AudioContext,
  "currentTime" | "destination" | "createBufferSource" | "resume" | "close" | "state"
>;

const SHORTEST_PREVIEW_SEC = 0.01;

function createLiveContext(): PreviewContext {
  const Constructor = audioContextConstructor();
  return new Constructor();
}

export class SegmentPreview {
  private ctx: PreviewContext | null = null;
  private source: AudioBufferSourceNode | null = null;
  private frame = 0;
  private closed = false;

  constructor(
    private readonly onChange: (previewing: boolean) => void,
    private readonly createContext: () => PreviewContext = createLiveContext,
  ) {}

  get previewing(): boolean {
    return this.source !== null;
  }

  async start(buffer: AudioBuffer, startMs: number, endMs: number): Promise<void> {
    if (this.closed || this.source) return;
    this.ctx ??= this.createContext();
    const ctx = this.ctx;
    await ctx.resume();
    if (this.closed || this.source) return;
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    const offset = startMs / 1000;
    const startedAt = ctx.currentTime;
    source.start(0, offset, Math.max(SHORTEST_PREVIEW_SEC, endMs / 1000 - offset));
    source.onended = () => {
      if (this.source === source) this.stop();
    };
    this.source = source;
    this.onChange(true);
    const watch = () => {
      if (this.source !== source) return;
      if (offset + ctx.currentTime - startedAt >= endMs / 1000) {
        this.stop();
        return;
      }
      this.frame = requestAnimationFrame(watch);
    };
    this.frame = requestAnimationFrame(watch);
  }

  stop(): void {
    const source = this.source;
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    if (!source) return;
    this.source = null;
    try {
      source.stop();
    } catch {
      // Already ended.
    }
    this.onChange(false);
  }

  /** Stops and releases the context; the preview cannot start again. */
  close(): void {
    this.stop();
    this.closed = true;
    const ctx = this.ctx;
    this.ctx = null;
    if (ctx && ctx.state !== "closed") void ctx.close().catch(() => undefined);
  }
}
