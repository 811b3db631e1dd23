// Redraws on a canvas only what changed, at most 30 times a second: reports may come faster
// than a software-drawn web view can afford, and an unchanged picture costs nothing to keep.
export const MIN_DRAW_INTERVAL_MS = 1000 / 30;

export class DrawThrottle<T> {
  private latest: T | null = null;
  private drawnKey: string | null = null;
  private lastDrawAt = -Infinity;
  private timer = 0;

  constructor(
    private readonly draw: (value: T) => void,
    private readonly keyOf: (value: T) => string,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** Takes the newest value; it is drawn when it differs from what the canvas shows. */
  push(value: T): void {
    this.latest = value;
    if (this.timer) return;
    const wait = Math.max(0, this.lastDrawAt + MIN_DRAW_INTERVAL_MS - this.now());
    this.timer = window.setTimeout(() => this.flush(), wait);
  }

  /** Drops what waits; the next value is drawn whatever was drawn before. */
  cancel(): void {
    window.clearTimeout(this.timer);
    this.timer = 0;
    this.latest = null;
    this.drawnKey = null;
  }

  private flush(): void {
    this.timer = 0;
    const value = this.latest;
    if (value === null) return;
    const key = this.keyOf(value);
    if (key === this.drawnKey) return;
    this.drawnKey = key;
    this.lastDrawAt = this.now();
    this.draw(value);
  }
}
