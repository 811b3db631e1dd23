import "fake-indexeddb/auto";
import { beforeEach, describe, expect, it } from "vitest";
import { getMeta, localdb } from "../../data/localdb";
import { crashText, recordCrash, type CrashEntry } from "./crashLog";

const log = () => getMeta<CrashEntry[]>("crash_log", []);

beforeEach(async () => {
  await localdb.meta.clear();
});

describe("crash capture", () => {
  it.each([[null], [{}], [{ crash_report: true }]])("records with setting %o", async (setting) => {
    await recordCrash("boom", setting, 5);
    expect(await log()).toEqual([{ t: 5, m: "boom" }]);
  });

  it("records nothing when crash reports are off", async () => {
    await recordCrash("boom", { crash_report: false }, 5);
    expect(await log()).toEqual([]);
  });

  it("keeps the ten newest, newest first", async () => {
    for (let i = 1; i <= 11; i++) await recordCrash("e" + i, null, i);
    const entries = await log();
    expect(entries.map((e) => e.m)).toEqual(Array.from({ length: 10 }, (_, i) => "e" + (11 - i)));
  });

  it("cuts a long text to 300 characters", async () => {
    await recordCrash("x".repeat(250) + "y".repeat(250), null, 1);
    const [entry] = await log();
    expect(entry!.m).toBe("x".repeat(250) + "y".repeat(50));
  });

  it("names an unhandled rejection's reason", () => {
    const rejection = Object.assign(new Event("unhandledrejection"), {
      reason: new Error("gone"),
    }) as unknown as PromiseRejectionEvent;
    expect(crashText(rejection)).toBe("未处理的 Promise 拒绝: Error: gone");
    expect(crashText(new ErrorEvent("error", { message: "bad" }))).toBe("bad");
  });
});
