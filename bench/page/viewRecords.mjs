// The records of the views benchmark, as another device of the account pushes them: a playlist
// of 5,000 songs and an empty one, 2,000 bookings over ten years, 1,000 scripts in eight
// categories and a running order of 200 items.

import { benchLibrary } from "./musicViewSteps.mjs";

export const BIG_PLAYLIST = "基准歌单";
export const EMPTY_PLAYLIST = "空歌单";
export const COUNTS = { songs: 5000, events: 2000, scripts: 1000, items: 200 };

const PUSH_BATCH = 1000;
const WORDS = [
  "开场白",
  "新人入场",
  "交换戒指",
  "敬茶改口",
  "证婚",
  "游戏互动",
  "敬酒",
  "送宾",
];

function stamps(now) {
  return { version: 1, created_at: now, updated_at: now, deleted_at: null };
}

// The music view benchmark's playlist, in reverse order so that a sort by title moves every song.
function bigPlaylist() {
  const { playlist, songs } = benchLibrary(COUNTS.songs, false);
  return {
    playlist,
    songs: songs.map((song) => ({
      ...song,
      sort_order: COUNTS.songs - song.sort_order,
    })),
  };
}

function emptyPlaylist(now) {
  return {
    id: "bench-empty",
    name: EMPTY_PLAYLIST,
    sort_order: 1,
    loop_mode: "sequence",
    p1_mode: 0,
    locked: 0,
    ...stamps(now),
  };
}

function events(now) {
  const statuses = ["pending", "confirmed", "done", "canceled"];
  const slots = ["lunch", "dinner", "fullday"];
  const pad = (n) => String(n).padStart(2, "0");
  const start = new Date();
  start.setFullYear(start.getFullYear() - 5);
  return Array.from({ length: COUNTS.events }, (_, i) => {
    const day = new Date(
      start.getFullYear(),
      start.getMonth(),
      start.getDate() + ((i * 7) % 3650),
    );
    return {
      id: `ev${i}`,
      title: `婚礼 ${i}`,
      event_date: `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`,
      event_time: "11:58",
      status: statuses[i % 4],
      session_type: slots[i % 3],
      venue_name: `酒店 ${i % 40}`,
      venue_address: "",
      groom_name: `新郎${i}`,
      bride_name: `新娘${i}`,
      contact_phone: "",
      notes: "",
      custom_fields: {},
      client_id: null,
      linked_playlist_id: null,
      linked_rundown_id: null,
      linked_script_id: null,
      archived_at: i % 5 === 0 ? now : null,
      ...stamps(now),
    };
  });
}

function categories(now) {
  return WORDS.map((name, i) => ({
    id: `c${i}`,
    name,
    sort_order: i,
    ...stamps(now),
  }));
}

function scripts(now) {
  return Array.from({ length: COUNTS.scripts }, (_, i) => {
    const word = WORDS[i % WORDS.length];
    const content = `各位来宾，${word}环节开始。`.repeat(20) + `第${i}篇`;
    return {
      id: `s${i}`,
      title: `${word}台词 ${i}`,
      content,
      category_id: `c${i % WORDS.length}`,
      tags: [],
      is_favorite: i % 7 === 0 ? 1 : 0,
      word_count: content.length,
      ...stamps(now),
    };
  });
}

function rundown(now) {
  return {
    id: "r1",
    name: "婚礼流程",
    event_id: null,
    is_template: 0,
    ...stamps(now),
  };
}

// No linked songs: making an item current would start its song, which is the engine's cost.
function items() {
  return Array.from({ length: COUNTS.items }, (_, i) => ({
    id: `item${i}`,
    rundown_id: "r1",
    title: `环节 ${i + 1}`,
    sort_order: i,
    duration_min: 5,
    owner: "司仪",
    memo: i % 3 ? "" : "确认话筒",
    linked_song_id: null,
    version: 1,
  }));
}

/** Pushes every record of the benchmark through `device` (a signInOtherDevice). */
export async function pushViewRecords(device) {
  const now = Date.now();
  const { playlist, songs } = bigPlaylist();
  const all = [
    ["playlist", [playlist, emptyPlaylist(now)]],
    ["song", songs],
    ["event", events(now)],
    ["script_category", categories(now)],
    ["script", scripts(now)],
    ["rundown", [rundown(now)]],
    ["rundown_item", items()],
  ];
  for (const [type, records] of all) {
    for (let i = 0; i < records.length; i += PUSH_BATCH) {
      await device.create(type, records.slice(i, i + PUSH_BATCH));
    }
  }
}
