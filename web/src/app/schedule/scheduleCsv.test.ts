import { describe, expect, it } from "vitest";
import { csvField, scheduleCsv } from "./scheduleCsv";
import { weddingEvent } from "./testSupport/events";

describe("csvField", () => {
  it.each([
    ["plain", '"plain"'],
    ['say "yes"', '"say ""yes"""'],
    ["line\nbreak", '"line\nbreak"'],
    [null, '""'],
    [undefined, '""'],
    [12800, '"12800"'],
    ["=HYPERLINK(1)", '"\'=HYPERLINK(1)"'],
    ["@SUM(A1)", '"\'@SUM(A1)"'],
    ["\tcmd", '"\'\tcmd"'],
    ["\rcmd", '"\'\rcmd"'],
    ["+cmd", '"\'+cmd"'],
    ["-cmd", '"\'-cmd"'],
    ["+86 138 0000 0000", '"+86 138 0000 0000"'],
    ["-5", '"-5"'],
    ["a=b", '"a=b"'],
    // A sign then a digit is no proof of a number; spaces do not hide a formula.
    ["-1+1+cmd|' /C calc'!A0", `"'-1+1+cmd|' /C calc'!A0"`],
    ['+1-HYPERLINK("http://evil.invalid")', `"'+1-HYPERLINK(""http://evil.invalid"")"`],
    // Starting like a phone number is no proof either: the whole cell must be one.
    ["+12+cmd|' /C calc'!A0", `"'+12+cmd|' /C calc'!A0"`],
    ['+86 138-HYPERLINK("http://evil.invalid")', `"'+86 138-HYPERLINK(""http://evil.invalid"")"`],
    [" =1+1", `"' =1+1"`],
    ["  @SUM(A1)", `"'  @SUM(A1)"`],
    [" +cmd", `"' +cmd"`],
    ["+5", '"+5"'],
    ["-12.5", '"-12.5"'],
    ["+86 138-0000-0000", '"+86 138-0000-0000"'],
    ["+86 (21) 5555 0000", '"+86 (21) 5555 0000"'],
    ["-5 ", `"'-5 "`],
    ["12 + 1", '"12 + 1"'],
  ])("%j", (value, quoted) => {
    expect(csvField(value)).toBe(quoted);
  });
});

describe("scheduleCsv", () => {
  const events = [
    weddingEvent("b", {
      title: "后一场",
      event_date: "2026-06-02",
      status: "canceled",
      archived_at: 5,
      notes: 'say "hi"\nthen go',
      contact_phone: "+86 13800000000",
    }),
    weddingEvent("gone", { deleted_at: 3 }),
    weddingEvent("a", {
      title: "前一场",
      event_date: "2026-06-01",
      status: "odd" as "pending",
      groom_name: "陈",
      bride_name: "林",
      venue_name: "海景厅",
    }),
  ];

  it("writes the visible events by date after the mark and header, rows ending in CR LF", () => {
    const { text, count } = scheduleCsv(events);
    expect(count).toBe(2);
    expect(new TextEncoder().encode(text).slice(0, 3)).toEqual(new Uint8Array([0xef, 0xbb, 0xbf]));
    expect(text.slice(1).split("\r\n")).toEqual([
      '"标题","日期","时间","状态","场地","新郎","新娘","电话","备注"',
      '"前一场","2026-06-01","11:58","odd","海景厅","陈","林","",""',
      '"后一场","2026-06-02","11:58","已取消","","","","+86 13800000000","say ""hi""\nthen go"',
    ]);
    expect(text.endsWith("\r\n")).toBe(false);
  });

  it("writes only the header for no events", () => {
    expect(scheduleCsv([])).toEqual({
      text: '\uFEFF"标题","日期","时间","状态","场地","新郎","新娘","电话","备注"',
      count: 0,
    });
  });
});
