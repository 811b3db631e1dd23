// Audio fixtures made with, and exported audio read back by, Debian's ffmpeg and ffprobe.
import { execFileSync } from "node:child_process";

/** The first stream of a file as ffprobe reports it (codec_name, channels, bit_rate, ...). */
export function probeAudio(path) {
  const report = execFileSync("ffprobe", [
    "-v",
    "error",
    "-show_streams",
    "-of",
    "json",
    path,
  ]);
  return JSON.parse(report).streams[0];
}

/** Float samples of one channel (0, 1, ...) or, without one, of the mono mix of all channels. */
export function decodeChannel(path, channel) {
  const mix =
    channel === undefined ? ["-ac", "1"] : ["-af", `pan=mono|c0=c${channel}`];
  const raw = execFileSync(
    "ffmpeg",
    ["-v", "error", "-i", path, ...mix, "-f", "f32le", "-"],
    {
      maxBuffer: 256 * 1024 * 1024,
    },
  );
  return new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
}

/** A stereo tone of `seconds` at `rate`, encoded into `path` with the given codec arguments. */
export function toneFile(path, { seconds, rate = 44100, frequency = 440, codecArgs }) {
  execFileSync("ffmpeg", [
    "-v",
    "error",
    "-f",
    "lavfi",
    "-i",
    `sine=frequency=${frequency}:duration=${seconds}:sample_rate=${rate}`,
    "-ac",
    "2",
    ...codecArgs,
    path,
  ]);
  return path;
}
