import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { IdleSuspend, type SuspendableContext } from "./idleSuspend";

class Context implements SuspendableContext {
  state = "running";
  calls: string[] = [];
  suspendDone: () => void = () => undefined;
  suspend(): Promise<void> {
    this.calls.push("suspend");
    return new Promise((resolve) => {
      this.suspendDone = () => {
        this.state = "suspended";
        resolve();
      };
    });
  }
  async resume(): Promise<void> {
    this.calls.push("resume");
    this.state = "running";
  }
}

let ctx: Context;
let busy: boolean;
let idle: IdleSuspend;

beforeEach(() => {
  vi.useFakeTimers();
  ctx = new Context();
  busy = false;
  idle = new IdleSuspend(() => busy, 4000);
});

afterEach(() => vi.useRealTimers());

describe("IdleSuspend", () => {
  it("suspends a running context once the delay has passed in silence", () => {
    idle.arm(ctx);
    vi.advanceTimersByTime(3999);
    expect(ctx.calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(ctx.calls).toEqual(["suspend"]);
  });

  it("counts the delay again from the last arm", () => {
    idle.arm(ctx);
    vi.advanceTimersByTime(3000);
    idle.arm(ctx);
    vi.advanceTimersByTime(3000);
    expect(ctx.calls).toEqual([]);
    vi.advanceTimersByTime(1000);
    expect(ctx.calls).toEqual(["suspend"]);
  });

  it.each([
    { case: "something sounds when the delay ends", busy: true, state: "running" },
    { case: "the context is suspended already", busy: false, state: "suspended" },
    { case: "the context is closed", busy: false, state: "closed" },
  ])("leaves the context alone when $case", (c) => {
    ctx.state = c.state;
    busy = c.busy;
    idle.arm(ctx);
    vi.advanceTimersByTime(10000);
    expect(ctx.calls).toEqual([]);
  });

  it("a wake before the delay cancels the suspend and needs no resume", async () => {
    idle.arm(ctx);
    vi.advanceTimersByTime(2000);
    await idle.wake(ctx);
    vi.advanceTimersByTime(10000);
    expect(ctx.calls).toEqual([]);
  });

  it("a wake waits for a suspend under way, then resumes", async () => {
    idle.arm(ctx);
    vi.advanceTimersByTime(4000);
    let woken = false;
    const waking = idle.wake(ctx).then(() => (woken = true));
    await Promise.resolve();
    expect(woken).toBe(false);
    ctx.suspendDone();
    await waking;
    expect(ctx.calls).toEqual(["suspend", "resume"]);
    expect(ctx.state).toBe("running");
  });

  it("a failing suspend is no fault and leaves the context as it was", async () => {
    ctx.suspend = () => Promise.reject(new TypeError("cannot suspend"));
    idle.arm(ctx);
    vi.advanceTimersByTime(4000);
    await idle.wake(ctx);
    expect(ctx.state).toBe("running");
  });
});
