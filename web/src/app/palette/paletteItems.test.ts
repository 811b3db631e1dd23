import { describe, expect, it } from "vitest";
import { script, song } from "../store/testSupport/records";
import { weddingEvent } from "../schedule/testSupport/events";
import { eventIndex, paletteItems, scriptIndex, songIndex } from "./paletteItems";

const songs = [
  song("s1", "p1", 0, { title: "Wedding March", artist: "Mendelssohn" }),
  song("s2", "p2", 1, { title: "设置之歌", artist: null }),
  song("gone", "p1", 2, { title: "Wedding gone", deleted_at: 5 }),
  ...Array.from({ length: 10 }, (_, i) => song(`x${i}`, "p1", 3 + i, { title: `曲 ${i}` })),
];
const events = [
  weddingEvent("e1", { title: "陈林婚礼", groom_name: "陈一鸣", event_date: "2026-05-20" }),
  weddingEvent("e2", { title: "设置场", venue_name: "海景厅" }),
];
const scripts = [
  script("c1", {
    title: "开场白",
    content: "各位来宾，大家晚上好！今天是一个特别的日子，我们欢聚一堂",
  }),
];
const index = {
  songs: songIndex(songs),
  events: eventIndex(events),
  scripts: scriptIndex(scripts),
};

function ids(query: string) {
  return paletteItems(index, query).map((item) => item.id);
}

describe("paletteItems", () => {
  it("lists four pages, eight songs, six events and six scripts for an empty query", () => {
    const items = paletteItems(index, "  ");
    expect(items.map((i) => i.id)).toEqual([
      "page:music",
      "page:stage",
      "page:schedule",
      "page:settings",
      "song:s1",
      "song:s2",
      ...Array.from({ length: 6 }, (_, i) => `song:x${i}`),
      "event:e1",
      "event:e2",
      "script:c1",
    ]);
    expect(items[0]).toMatchObject({ group: "页面", title: "音乐播放", sub: "跳转" });
    expect(items[4]).toMatchObject({ group: "音乐", title: "Wedding March", sub: "Mendelssohn" });
    expect(items[5].sub).toBeUndefined();
    expect(items[12]).toMatchObject({ group: "档期", sub: "2026-05-20" });
    expect(items[14]).toMatchObject({
      group: "台词",
      sub: "各位来宾，大家晚上好！今天是一个特别的日子，我们",
    });
  });

  it.each([
    ["设置", ["page:settings", "song:s2", "event:e2"]],
    ["WEDDING", ["song:s1"]],
    ["mendels", ["song:s1"]],
    ["陈一鸣", ["event:e1"]],
    ["海景", ["event:e2"]],
    ["欢聚", ["script:c1"]],
    ["开场", ["script:c1"]],
    ["无此内容", []],
  ])("%j finds %j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });
});
