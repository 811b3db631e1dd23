// The editor's own playback of a range of the clip, independent of the music player. One audio
// context serves every playback while the view is shown.
import { audioContextConstructor } from "../../audio/sharedContext";

export class ClipPlayer {
  private context: AudioContext | null = null;
  private source: AudioBufferSourceNode | null = null;
  private frame = 0;

  constructor(private readonly onCursor: (seconds: number | null) => void) {}

  play(clip: AudioBuffer, from: number, to: number): void {
    this.stop();
    const Context = audioContextConstructor();
    this.context ??= new Context();
    const context = this.context;
    void context.resume();
    const source = context.createBufferSource();
    source.buffer = clip;
    source.connect(context.destination);
    const startedAt = context.currentTime;
    source.start(0, Math.max(0, from), Math.max(0.01, to - from));
    this.source = source;
    const follow = () => {
      const position = from + (context.currentTime - startedAt);
      if (this.source !== source || position >= to) {
        if (this.source === source) this.stop();
        return;
      }
      this.onCursor(position);
      this.frame = requestAnimationFrame(follow);
    };
    source.onended = () => {
      if (this.source === source) this.stop();
    };
    this.frame = requestAnimationFrame(follow);
  }

  stop(): void {
    const source = this.source;
    this.source = null;
    if (source) {
      source.onended = null;
      try {
        source.stop();
      } catch {
        // Already ended on its own.
      }
    }
    cancelAnimationFrame(this.frame);
    this.onCursor(null);
  }

  /** Stops and releases the context when the view goes away. */
  close(): void {
    this.stop();
    void this.context?.close();
    this.context = null;
  }
}
