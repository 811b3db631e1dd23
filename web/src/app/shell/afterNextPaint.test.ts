import { describe, expect, it, vi } from "vitest";
import { afterNextPaint } from "./afterNextPaint";

describe("afterNextPaint", () => {
  it("runs the task after the next frame's callbacks, and never once cancelled", async () => {
    const order: string[] = [];
    afterNextPaint(() => order.push("task"));
    requestAnimationFrame(() => order.push("frame"));
    const cancel = afterNextPaint(() => order.push("cancelled"));
    cancel();
    expect(order).toEqual([]);
    await vi.waitFor(() => expect(order).toContain("task"));
    // One more frame and its timer: a cancelled task would have run by then.
    await new Promise<void>((done) => afterNextPaint(done));
    expect(order).toEqual(["frame", "task"]);
  });

  it("cancelled in the frame after its timer is set, the task still never runs", async () => {
    const ran = vi.fn();
    const cancel = afterNextPaint(ran);
    requestAnimationFrame(() => cancel());
    await new Promise<void>((done) => afterNextPaint(done));
    await new Promise<void>((done) => afterNextPaint(done));
    expect(ran).not.toHaveBeenCalled();
  });
});
