// A running audio context keeps the web engine's audio pipeline busy even in silence, so the
// engine's context is suspended once nothing has sounded for a few seconds.
export const IDLE_SUSPEND_MS = 4000;

export interface SuspendableContext {
  readonly state: string;
  suspend(): Promise<void>;
  resume(): Promise<void>;
}

export class IdleSuspend {
  private timer: ReturnType<typeof setTimeout> | 0 = 0;
  private suspending: Promise<void> | null = null;

  /** `busy` tells, when the delay is over, whether something sounds or is about to. */
  constructor(
    private readonly busy: () => boolean,
    private readonly delayMs = IDLE_SUSPEND_MS,
  ) {}

  /** Suspends `ctx` after the delay, unless it is woken or busy by then. */
  arm(ctx: SuspendableContext): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = 0;
      if (this.busy() || ctx.state !== "running") return;
      const suspending: Promise<void> = ctx
        .suspend()
        .catch(() => undefined)
        .finally(() => {
          if (this.suspending === suspending) this.suspending = null;
        });
      this.suspending = suspending;
    }, this.delayMs);
  }

  /** Cancels a suspend still to come, waits for one under way and resumes `ctx`. */
  async wake(ctx: SuspendableContext): Promise<void> {
    this.cancel();
    if (this.suspending) await this.suspending;
    if (ctx.state === "suspended") await ctx.resume();
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = 0;
  }
}
