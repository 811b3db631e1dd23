// The audio files a host really meets, made with ffmpeg at test time: empty, not audio at all,
// a WAV header with nothing after it, files cut short, an Ogg Vorbis, names with a line break
// and right-to-left marks.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { monoWav16 } from "./wav.mjs";

function encodeTone(path, seconds, codecArgs) {
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    `sine=frequency=523:sample_rate=44100:duration=${seconds}`,
    ...codecArgs,
    "-y",
    path,
  ]);
  return readFileSync(path);
}

/** ffprobe's length of a file in ms. */
export function probedLengthMs(path) {
  const text = execFileSync("ffprobe", [
    "-v",
    "error",
    "-show_entries",
    "format=duration",
    "-of",
    "csv=p=0",
    path,
  ]);
  return Number(String(text).trim()) * 1000;
}

const halfOf = (bytes) => bytes.subarray(0, Math.floor(bytes.length / 2));

/**
 * The files in a fresh folder, each {name, title, path, bytes, mime, readable}: readable ones
 * hold audio a decoder reads (some of it, when cut short). `remove()` deletes the folder.
 */
export function makeOddFiles() {
  const folder = mkdtempSync(join(tmpdir(), "lumaro-odd-"));
  const scratch = (name) => join(folder, "scratch-" + name);
  const tone = (seconds) =>
    monoWav16(8000, 8000 * seconds, (i) => Math.round(7000 * Math.sin(i / 4)));
  const entries = [
    ["空.mp3", Buffer.alloc(0), false],
    ["说明.mp3", Buffer.from("这不是音频，只是一段文字。\n"), false],
    ["只有头.wav", tone(0), false],
    [
      "截断波形.wav",
      halfOf(encodeTone(scratch("a.wav"), 4, ["-c:a", "pcm_s16le"])),
      true,
    ],
    [
      "截断无损.flac",
      halfOf(encodeTone(scratch("a.flac"), 4, ["-c:a", "flac"])),
      true,
    ],
    [
      "截断压缩.mp3",
      halfOf(
        encodeTone(scratch("a.mp3"), 4, ["-c:a", "libmp3lame", "-b:a", "128k"]),
      ),
      true,
    ],
    [
      "主题.ogg",
      encodeTone(scratch("a.ogg"), 20.4, ["-c:a", "libvorbis", "-q:a", "4"]),
      true,
    ],
    ["换\n行.wav", tone(2), true],
    ["\u200f婚礼\u200f.wav", tone(2), true],
  ];
  const files = entries.map(([name, bytes, readable]) => {
    const path = join(folder, name);
    writeFileSync(path, bytes);
    const dot = name.lastIndexOf(".");
    const ext = name.slice(dot + 1);
    const mime = {
      mp3: "audio/mpeg",
      wav: "audio/wav",
      flac: "audio/flac",
      ogg: "audio/ogg",
    }[ext];
    return { name, title: name.slice(0, dot), path, bytes, mime, readable };
  });
  return {
    folder,
    files,
    remove: () => rmSync(folder, { recursive: true, force: true }),
  };
}

/**
 * A page expression that stores a song whose local audio is empty, as an import made before
 * empty files were refused left it; the page reads it at its next start.
 */
export function emptySongExpression({ id, playlistId, title, sortOrder }) {
  const now = Date.now();
  const song = {
    id,
    playlist_id: playlistId,
    title,
    artist: null,
    album: null,
    duration_ms: 0,
    sort_order: sortOrder,
    source: "local",
    fade_in_ms: 0,
    fade_out_ms: 0,
    play_mode: "sequence",
    gain_db: 0,
    version: 1,
    created_at: now,
    updated_at: now,
    deleted_at: null,
  };
  const blob = {
    id,
    name: title + ".mp3",
    mime: "audio/mpeg",
    size: 0,
    created_at: now,
  };
  return `new Promise((resolve, reject) => {
    const open = indexedDB.open("pellora");
    open.onerror = () => reject(String(open.error));
    open.onsuccess = () => {
      const tx = open.result.transaction(["songs", "localBlobs"], "readwrite");
      tx.objectStore("songs").put(${JSON.stringify(song)});
      tx.objectStore("localBlobs").put({ ...${JSON.stringify(blob)}, blob: new Blob([], { type: "audio/mpeg" }) });
      tx.oncomplete = () => { open.result.close(); resolve(true); };
      tx.onerror = () => reject(String(tx.error));
    };
  })`;
}

const showTone = (frequency) =>
  monoWav16(8000, 8000 * 3, (i) =>
    Math.round(9000 * Math.sin((2 * Math.PI * frequency * i) / 8000)),
  );

/**
 * The playlists another device of the account pushes: "演出" with three songs of 3 s at places
 * 0, 2 and 3 (place 1 is for the empty song, `emptySongExpression`), and an empty "导入".
 */
export async function pushOddPlaylists(other) {
  await other.createPlaylist(
    { id: "pl-show", name: "演出" },
    [
      ["s-open", "开场", 0, 440],
      ["s-toast", "敬酒", 2, 660],
      ["s-bye", "送客", 3, 550],
    ].map(([id, title, sort_order, frequency]) => ({
      id,
      title,
      duration_ms: 3000,
      sort_order,
      wav: showTone(frequency),
    })),
  );
  await other.createPlaylist({ id: "pl-import", name: "导入" });
}
