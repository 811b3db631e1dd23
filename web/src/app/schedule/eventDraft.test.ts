import { describe, expect, it } from "vitest";
import { changedFields, draftOf, newDraft, sameDayWarning } from "./eventDraft";
import { weddingEvent } from "./testSupport/events";

describe("changedFields", () => {
  const opened = weddingEvent("e1", {
    title: "陈林婚礼",
    event_time: "18:00",
    custom_fields: { 督导: "老王", 乐队: "synced key" },
    version: 3,
    updated_at: 100,
  });

  it("is empty when nothing was touched", () => {
    const original = draftOf(opened);
    expect(changedFields(original, draftOf(opened), opened)).toEqual({});
  });

  it("holds only the edited fields, never the bookkeeping ones", () => {
    const original = draftOf(opened);
    const draft = {
      ...draftOf(opened),
      title: "新标题",
      event_time: "",
      version: 9,
      updated_at: 1,
    };
    expect(changedFields(original, draft, opened)).toEqual({ title: "新标题", event_time: "" });
  });

  it("leaves a field changed meanwhile by synchronisation alone", () => {
    const original = draftOf(opened);
    const draft = { ...draftOf(opened), notes: "带话筒" };
    const storedNow = { ...opened, venue_name: "从别的设备来的场地", version: 4 };
    const patch = changedFields(original, draft, storedNow);
    expect(patch).toEqual({ notes: "带话筒" });
    expect({ ...storedNow, ...patch }.venue_name).toBe("从别的设备来的场地");
  });

  it("lays changed custom fields over the stored ones, keeping keys it does not offer", () => {
    const original = draftOf(opened);
    const draft = draftOf(opened);
    draft.custom_fields = { ...draft.custom_fields, 督导: "", 灯光师: "小李" };
    const storedNow = { ...opened, custom_fields: { ...opened.custom_fields, 婚庆公司: "喜事" } };
    expect(changedFields(original, draft, storedNow)).toEqual({
      custom_fields: { 督导: "", 乐队: "synced key", 婚庆公司: "喜事", 灯光师: "小李" },
    });
  });
});

describe("newDraft", () => {
  it("proposes the given day, else today, with the default time, status and slot", () => {
    expect(newDraft("2026-09-09")).toEqual({
      title: "",
      event_date: "2026-09-09",
      event_time: "11:58",
      status: "pending",
      session_type: "dinner",
      custom_fields: {},
    });
    expect(newDraft().event_date).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });
});

describe("sameDayWarning", () => {
  const day = "2026-05-20";
  const prefix = `${day} 当天已有 1 场档期 （晚场·晚宴）`;
  const dinner = weddingEvent("dinner", { title: "晚场", event_date: day });
  const collide = "，与本次场次相同，请确认时间不冲突。";
  const parallel = "（场次不同，一般可并行）。";

  it.each([
    ["lunch beside a dinner", [dinner], { session_type: "lunch" }, prefix + parallel],
    ["dinner beside a dinner", [dinner], { session_type: "dinner" }, prefix + collide],
    ["full day beside a dinner", [dinner], { session_type: "fullday" }, prefix + collide],
    [
      "lunch beside a full day",
      [weddingEvent("f", { title: "全天场", event_date: day, session_type: "fullday" })],
      { session_type: "lunch" },
      `${day} 当天已有 1 场档期 （全天场·全天）` + collide,
    ],
    ["a cancelled draft", [dinner], { status: "canceled" }, null],
    ["a draft without a date", [dinner], { event_date: "" }, null],
    ["only cancelled bookings that day", [{ ...dinner, status: "canceled" }], {}, null],
    ["a deleted booking", [{ ...dinner, deleted_at: 3 }], {}, null],
    [
      "an archived booking",
      [{ ...dinner, archived_at: 3 }],
      { session_type: "lunch" },
      prefix + parallel,
    ],
    [
      "a slot outside the table",
      [{ ...dinner, session_type: "brunch" as "dinner" }],
      { session_type: "lunch" },
      prefix + parallel,
    ],
  ] as const)("%s", (_name, events, fields, expected) => {
    const draft = { ...newDraft(day), ...fields };
    expect(sameDayWarning(draft, [...events], null)).toBe(expected);
  });

  it("does not count the edited event itself, and joins several with 、", () => {
    const lunch = weddingEvent("lunch", { title: "午场", event_date: day, session_type: "lunch" });
    const draft = draftOf(dinner);
    expect(sameDayWarning(draft, [dinner], "dinner")).toBeNull();
    expect(sameDayWarning(newDraft(day), [dinner, lunch], null)).toBe(
      `${day} 当天已有 2 场档期 （晚场·晚宴、午场·午宴）` + collide,
    );
  });
});
