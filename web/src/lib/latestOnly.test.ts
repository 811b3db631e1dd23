import { describe, expect, it } from "vitest";
import { latestOnly } from "./latestOnly";
import { deferred } from "../test/deferred";

describe("latestOnly", () => {
  it("keeps the newest read when an earlier one finishes after it", async () => {
    const run = latestOnly<string[]>();
    const seen: string[][] = [];
    const errors: unknown[] = [];
    const first = deferred<string[]>();
    const second = deferred<string[]>();
    run(
      first.promise,
      (v) => seen.push(v),
      (e) => errors.push(e),
    );
    run(
      second.promise,
      (v) => seen.push(v),
      (e) => errors.push(e),
    );
    second.resolve(["take"]);
    await second.promise;
    first.resolve([]);
    first.reject("late");
    await first.promise;
    await Promise.resolve();
    expect(seen).toEqual([["take"]]);
    expect(errors).toEqual([]);
  });

  it("reports the newest read's failure", async () => {
    const run = latestOnly<number>();
    const errors: unknown[] = [];
    const read = deferred<number>();
    run(
      read.promise,
      () => undefined,
      (e) => errors.push(e),
    );
    read.reject("disk gone");
    await read.promise.catch(() => undefined);
    await Promise.resolve();
    expect(errors).toEqual(["disk gone"]);
  });
});
